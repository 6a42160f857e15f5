// The structure/data split of XML: the markup becomes a stream of small tokens (element and
// attribute names from a dictionary, the layout between them predicted or kept literally),
// and the texts and attribute values go into containers, one per element name and per
// element and attribute name, so that similar data lies together for the back end.
// Numeric containers are stored as numbers, and containers of few distinct values as
// indexes into their values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xmill {

// The split form of the input; nothing when the input is not XML that the split keeps
// exactly (the caller then stores it with the back end alone).
std::optional<std::string> SplitXml(std::string_view input);

// The original bytes from a split form; throws FormatError for a corrupt one, and for one
// that would give more than maxSize bytes.
std::string JoinXml(std::string_view split, std::uint64_t maxSize);

// Whether the split form gives exactly the original back (compared piece by piece, without
// a second copy of the original).
bool JoinsBackTo(std::string_view split, std::string_view original);

}  // namespace xmill
