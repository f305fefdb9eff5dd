// The PowerShell completion script.
#include <string>
#include <vector>

#include "cli/completion.hpp"
#include "cli/completion_tree.hpp"

namespace vidrune::cli {

using namespace completion;

namespace {

// PowerShell single quoting; it also takes the typographic single quotes as delimiters.
std::string psq(const std::string& s) {
  std::string out = "'";
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    out += ch;
    // A quote is escaped by doubling it: `it's` becomes `'it''s'`.
    if (ch == '\'') out += '\'';
    // U+2018..U+201B are E2 80 98..9B in UTF-8.
    if (static_cast<unsigned char>(ch) == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
      // The lead byte is already in `out` here. For U+2019 (E2 80 99) the next two lines add 80 99
      // to finish the character, then all three bytes again to double it. Skipping two bytes, plus
      // the loop's own step, moves past the original. A sequence cut short at the end of the
      // string fails the length test and is copied byte by byte.
      auto third = static_cast<unsigned char>(s[i + 2]);
      if (third >= 0x98 && third <= 0x9B) {
        out += s.substr(i + 1, 2);
        out += s.substr(i, 3);
        i += 2;
      }
    }
  }
  out += '\'';
  return out;
}

}  // namespace

// Writes a script block that first fills a hashtable keyed by command path, then runs a fixed walk
// over the typed words. Unlike a `case` with a default branch, the table has a row for every
// entry, even one with no subcommands, because the script reads `ValueFlags` and `FlagNames` of
// the current path without checking that the key exists.
std::string PowerShellCompletion(Command& root, bool descriptions) {
  const std::string name = root.Name();
  const std::vector<Entry> entries = entriesOf(root);
  // `@(...)` yields an array for zero or one element too, so `.Count`, indexing and `-ccontains`
  // behave the same for every list.
  auto list = [](const std::vector<std::string>& v) {
    std::string out = "@(";
    for (size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + psq(v[i]);
    return out + ")";
  };
  auto names = [](const std::vector<Item>& items) {
    std::vector<std::string> v;
    for (const Item& it : items) v.push_back(it.name);
    return v;
  };
  // Names and descriptions are matched by index in the script, so both lists must have the same
  // length. With descriptions off, empty strings hold the places, and the script shows the name as
  // the tip instead, since a CompletionResult does not accept an empty one.
  auto descs = [&](const std::vector<Item>& items) {
    std::vector<std::string> v;
    for (const Item& it : items) v.push_back(descriptions ? it.desc : "");
    return v;
  };

  std::string out = header("powershell", name);
  out += "Register-ArgumentCompleter -Native -CommandName " + psq(name) + " -ScriptBlock {\n";
  out += "    param($WordToComplete, $CommandAst, $CursorPosition)\n\n";
  out += "    # Command paths are case-sensitive, like the program's own lookup.\n";
  out += "    $entry = [System.Collections.Hashtable]::new([System.StringComparer]::Ordinal)\n";
  for (const Entry& s : entries) {
    out += "    $entry[" + psq(s.path) + "] = @{\n";
    out += "        CmdNames = " + list(names(s.cmds)) + "\n";
    out += "        CmdDescs = " + list(descs(s.cmds)) + "\n";
    out += "        FlagNames = " + list(names(s.flags)) + "\n";
    out += "        FlagDescs = " + list(descs(s.flags)) + "\n";
    out += "        ValueFlags = " + list(s.valueFlags) + "\n";
    out += "    }\n";
  }
  // Only elements that end before the cursor count as finished words. In `app completion ba` with
  // the cursor at 17, `completion` ends at 14 and is walked, while `ba` ends at 17 and is left as
  // the word to complete. Index 0 is the program, so the walk starts at 1. The comparisons use the
  // case-sensitive operators `-ceq` and `-ccontains` to agree with the ordinal keys of the table.
  std::string body = R"(
    $words = @($CommandAst.CommandElements |
        Where-Object { $_.Extent.EndOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $cmdPath = ROOTNAME
    $listPath = ROOTNAME
    $skip = $false
    $noMore = $false
    $stuck = $false
    $helpMode = $false
    for ($i = 1; $i -lt $words.Count; $i++) {
        $w = [string]$words[$i]
        if ($skip) { $skip = $false; continue }
        if ($noMore) { continue }
        if ($w -ceq '--') { $noMore = $true; continue }
        if ($w.StartsWith('-')) {
            if (-not $w.Contains('=') -and ($entry[$cmdPath].ValueFlags -ccontains $w)) { $skip = $true }
            continue
        }
        if ($stuck) { continue }
        if ($entry.ContainsKey($listPath) -and ($entry[$listPath].CmdNames -ccontains $w)) {
            $listPath = "$listPath $w"
            if (-not $helpMode) {
                $cmdPath = $listPath
                if ($cmdPath -ceq HELPPATH) {
                    $helpMode = $true
                    $listPath = ROOTNAME
                }
            }
        } else {
            $stuck = $true
        }
    }
    if ($skip) { return }

    $word = [string]$WordToComplete
    if ($word.StartsWith('-')) {
        if ($noMore) { return }
        $names = $entry[$cmdPath].FlagNames
        $descs = $entry[$cmdPath].FlagDescs
        $kind = 'ParameterName'
    } elseif (-not $stuck -and -not $noMore -and $entry.ContainsKey($listPath)) {
        $names = $entry[$listPath].CmdNames
        $descs = $entry[$listPath].CmdDescs
        $kind = 'ParameterValue'
    } else {
        return
    }
    for ($i = 0; $i -lt $names.Count; $i++) {
        if ($names[$i].StartsWith($word, [System.StringComparison]::Ordinal)) {
            $tip = $descs[$i]
            if (-not $tip) { $tip = $names[$i] }
            [System.Management.Automation.CompletionResult]::new($names[$i], $names[$i], $kind, $tip)
        }
    }
}
)";
  // The placeholders stand bare in the template because `psq` supplies the quotes. The rows above
  // are already in `out` and are not searched.
  replaceAll(body, "HELPPATH", psq(name + " help"));
  replaceAll(body, "ROOTNAME", psq(name));
  out += body;
  return out;
}

}  // namespace vidrune::cli
