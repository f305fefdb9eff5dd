#pragma once
// A service may answer before the whole body is sent (a refusal, or an early acceptance) and
// hang up; sending then fails, but the answer is what the caller must see: the one libcurl read,
// or, when it gave up first, the one left in the socket. Only a whole answer of announced
// length, sent as is, counts.
#include <string>

#include "client/transfer.hpp"

namespace vidrune::client {

// Adds what socket `fd` holds, without waiting for more, to *unread: at most about 1 MiB, for an
// early answer is an envelope, not a download.
void KeepUnread(int fd, std::string* unread);

// After sending failed: whether `t` holds a whole answer. When libcurl read none, the one left
// in the socket (t.unread) takes the place of what `t` held.
bool TakeEarlyAnswer(Transfer& t);

}  // namespace vidrune::client
