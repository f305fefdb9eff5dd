#!/usr/bin/env python3
"""Drives `vidrune mcp` for the bench: one session, then the calls of a JSON-lines file.

  mcp_calls.py BIN together CALLS    every call sent at once; ends when all are answered
  mcp_calls.py BIN one-by-one CALLS  each call sent once the one before is answered
  mcp_calls.py BIN beside-wait CALLS the first call (a wait) sent, then the others one by one;
                                     ends when the others are answered, the wait still running

The server serves every tool (--toolsets all) in this process's environment. Any answer with isError fails
the run.
"""
import json
import re
import subprocess
import sys

# An answer's id from the head of its line, so that a reply of megabytes is not decoded here (the
# bench times the server, not this driver's JSON decoder).
HEAD = re.compile(r'^\{"jsonrpc":"2\.0","id":(\d+),"(result|error)"')


def main():
    binary, mode, path = sys.argv[1:4]
    with open(path) as f:
        calls = [json.loads(line) for line in f if line.strip()]
    server = subprocess.Popen([binary, "mcp", "--toolsets", "all"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def send(message):
        server.stdin.write(json.dumps(message) + "\n")
        server.stdin.flush()

    def answer_to(ids):
        """Reads lines until every id in `ids` is answered (notifications skipped)."""
        waiting = set(ids)
        while waiting:
            line = server.stdout.readline()
            if not line:
                sys.exit("the server ended early")
            head = HEAD.match(line)
            if not head or int(head.group(1)) not in waiting:
                continue  # a notification, or an answer not waited for
            if head.group(2) == "error" or line.rstrip().endswith('"isError":true}}'):
                sys.exit("a call failed: " + line[:200])
            waiting.discard(int(head.group(1)))

    send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
          "params": {"protocolVersion": "2025-11-25", "capabilities": {}, "clientInfo": {"name": "bench", "version": "1"}}})
    answer_to([0])
    if mode == "together":
        for c in calls:
            send(c)
        answer_to([c["id"] for c in calls])
    elif mode == "one-by-one":
        for c in calls:
            send(c)
            answer_to([c["id"]])
    elif mode == "beside-wait":
        send(calls[0])
        for c in calls[1:]:
            send(c)
            answer_to([c["id"]])
    else:
        sys.exit("unknown mode " + mode)
    server.kill()
    server.wait()


if __name__ == "__main__":
    main()
