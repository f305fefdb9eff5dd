#include "fastprint/fast_print.hpp"

#include <simdjson.h>

#include <cstddef>

#include "fastprint/element_writer.hpp"
#include "fastprint/piece_walker.hpp"
#include "fastprint/printer.hpp"
#include "output/json_text.hpp"
#include "output/output.hpp"
#include "platform/json_scan.hpp"

namespace vidrune::fastprint {

using output::kPayloadPadding;
namespace detail = output::detail;

namespace {

// Payloads up to this size are parsed whole; larger ones in pieces of kPieceBytes.
constexpr std::size_t kWholeParseLimit = 8 << 20;
constexpr std::size_t kPieceBytes = 1 << 20;

}  // namespace

static_assert(kPayloadPadding >= simdjson::SIMDJSON_PADDING);

bool WritePayloadInPieces(std::string_view payload, bool compact, const std::function<void(std::string_view)>& sink,
                          std::size_t piece) {
  detail::Mended mended;
  if (!detail::Mend(payload, mended)) return false;
  return PrintInPieces(mended.changed ? mended.text : payload, mended.raws, compact, sink, piece);
}

bool WritePayloadFast(std::string_view payload, bool compact, const std::function<void(std::string_view)>& sink,
                      std::size_t readableAfter) {
  // A large payload is printed in pieces: a parse of the whole would need more than twice its
  // size again.
  if (payload.size() > kWholeParseLimit) return WritePayloadInPieces(payload, compact, sink, kPieceBytes);
  detail::Mended mended;
  if (!detail::Mend(payload, mended)) return false;
  // A mended copy is printed in pieces too: the walk prints the numbers kept as text, and a
  // whole parse would copy it once more.
  if (mended.changed) return PrintInPieces(mended.text, mended.raws, compact, sink, kPieceBytes);
  simdjson::dom::parser parser;
  if (parser.allocate(payload.size(), jsonscan::kMaxDepth) != simdjson::SUCCESS) return false;
  // Without the padding simdjson reads into, it parses a padded copy.
  const bool copy = readableAfter < kPayloadPadding;
  simdjson::dom::element root;
  if (parser.parse(payload.data(), payload.size(), copy).get(root) != simdjson::SUCCESS) return false;
  Printer p(compact, sink);
  ElementWriter(p).Write(root, 0);
  p.out += '\n';
  p.flush();
  return true;
}

}  // namespace vidrune::fastprint
