/*
 * Checks a layout that has been read and reports each problem as a LayoutError with the line it
 * concerns. For every frame type it looks for captions given twice, fields sharing a bit, fields
 * and rules beyond a stated length, and expression names that are no quantity, then orders the
 * derived quantities so each follows those it reads and stores that order in derivedOrder.
 * Afterwards each pair of frame types is checked for a repeated name and for rules and lengths
 * that would let both match one frame. Every error is appended to one list, and CheckLayout runs
 * all checks whatever earlier ones found.
 */
#include "decoding/layout/layout_check.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

namespace veltara::decoding::layout {

namespace {

std::string At(std::size_t line) {
    return line > 0 ? " (line " + std::to_string(line) + ")" : "";
}

// Absolute bit numbers (position * 8 + bit within the byte) that a field occupies.
std::vector<std::size_t> BitsOf(const Quantity& q) {
    std::vector<std::size_t> bits;
    const std::size_t bytes = q.Bytes();
    // Bit k of the field lies in byte k / 8 from its low end, and big-endian that byte is counted
    // back from the last byte: a big-endian 12-bit field at offset 20 puts bits 0-7 at position 21
    // and bits 8-11 at position 20, bits 0-3.
    for (int k = q.bit; k < q.bit + q.bits; ++k) {
        const auto byteFromLow = static_cast<std::size_t>(k / 8);
        const std::size_t byte =
            q.byteOrder == ByteOrder::Little ? byteFromLow : bytes - 1 - byteFromLow;
        bits.push_back((q.offset + byte) * 8 + static_cast<std::size_t>(k % 8));
    }
    return bits;
}

void CheckOverlaps(const FrameType& type, std::vector<LayoutError>& errors) {
    // Each bit belongs to the first quantity that claims it; a later quantity on it is reported
    // once per pair (owner, later quantity), at the later quantity's line, naming the first shared
    // bit found.
    std::map<std::size_t, std::size_t> owner;  // absolute bit -> quantity
    std::vector<std::pair<std::size_t, std::size_t>> reported;
    for (std::size_t n = 0; n < type.quantities.size(); ++n) {
        const Quantity& q = type.quantities[n];
        // Derived quantities occupy no bits.
        if (q.Derived()) {
            continue;
        }
        for (const std::size_t bit : BitsOf(q)) {
            const auto [it, fresh] = owner.emplace(bit, n);
            if (fresh) {
                continue;
            }
            const std::pair<std::size_t, std::size_t> pair{it->second, n};
            if (std::find(reported.begin(), reported.end(), pair) != reported.end()) {
                continue;
            }
            reported.push_back(pair);
            const Quantity& other = type.quantities[it->second];
            errors.push_back({q.line, "quantity " + q.caption + " overlaps " + other.caption +
                                          At(other.line) + " at position " +
                                          std::to_string(bit / 8) + ", bit " +
                                          std::to_string(bit % 8)});
        }
    }
}

void CheckLengths(const FrameType& type, std::vector<LayoutError>& errors) {
    // A minimum above the maximum is reported, but the checks below still run, measured against
    // the minimum.
    if (type.maxLength && type.minLength > *type.maxLength) {
        errors.push_back({type.lengthLine, "frame type " + type.name + ": length min " +
                                               std::to_string(type.minLength) + " is above max " +
                                               std::to_string(*type.maxLength)});
    }
    // A stated minimum promises that frames that short hold every quantity.
    if (type.minLength == 0 && !type.maxLength) {
        return;
    }
    // Fields are measured against the stated minimum if there is one, else the maximum: with only
    // max 30, a field ending at position 32 could never be in a frame of this type.
    const std::size_t bound = type.minLength > 0 ? type.minLength : *type.maxLength;
    const std::string lengthText = type.minLength > 0 ? "from " + std::to_string(type.minLength)
                                                      : "at most " + std::to_string(bound);
    for (const Quantity& q : type.quantities) {
        if (!q.Derived() && q.LastPosition() > bound) {
            errors.push_back({q.line, "quantity " + q.caption + " ends at position " +
                                          std::to_string(q.LastPosition()) +
                                          ", beyond frame type " + type.name + "'s length (" +
                                          lengthText + " positions)" + At(type.lengthLine)});
        }
    }
    // Rules are checked only against a stated maximum; a rule beyond the minimum merely raises
    // MinimumLength.
    for (const Condition& c : type.conditions) {
        const std::size_t last = c.offset + c.equals.size() - 1;
        if (type.maxLength && last > *type.maxLength) {
            errors.push_back({c.line, "the rule at position " + std::to_string(c.offset) +
                                          " lies beyond frame type " + type.name +
                                          "'s length (at most " + std::to_string(*type.maxLength) +
                                          " positions)"});
        }
    }
}

// Each caption is compared with the earlier ones and reported once, at its own line, naming the
// first earlier holder; IndexOf would only ever find that first one. Empty captions are not
// compared.
void CheckCaptions(const FrameType& type, std::vector<LayoutError>& errors) {
    for (std::size_t n = 0; n < type.quantities.size(); ++n) {
        const Quantity& q = type.quantities[n];
        for (std::size_t m = 0; m < n; ++m) {
            if (!q.caption.empty() && type.quantities[m].caption == q.caption) {
                errors.push_back({q.line, "caption " + q.caption +
                                              " is given twice in frame type " + type.name +
                                              At(type.quantities[m].line)});
                break;
            }
        }
    }
}

// Resolves the names of every expression and orders the derived quantities so that each comes
// after those it reads; a quantity that depends on itself has no order.
void ResolveDerived(FrameType& type, std::vector<LayoutError>& errors) {
    // Every expression is resolved so that each unknown name is reported; if any is unknown, no
    // order is built and derivedOrder is left as it was.
    bool resolved = true;
    for (Quantity& q : type.quantities) {
        if (!q.expression) {
            continue;
        }
        const auto unknown =
            q.expression->Resolve([&](std::string_view caption) { return type.IndexOf(caption); });
        if (unknown) {
            errors.push_back({q.line, "expression of " + q.caption + " names \"" + *unknown +
                                          "\", which is no quantity of frame type " + type.name});
            resolved = false;
        }
    }
    if (!resolved) {
        return;
    }
    enum class Mark { None, Visiting, Done };
    // None means not yet seen, Visiting on the current path, Done finished; meeting a Visiting
    // quantity again means it depends on itself, directly or through others.
    std::vector<Mark> marks(type.quantities.size(), Mark::None);
    std::vector<std::size_t> order;
    bool cycle = false;
    // Depth first; the depth is bounded by the quantities of one frame type.
    auto visit = [&](auto&& self, std::size_t n) -> void {
        if (marks[n] == Mark::Done || cycle) {
            return;
        }
        const Quantity& q = type.quantities[n];
        if (marks[n] == Mark::Visiting) {
            errors.push_back({q.line, "expression of " + q.caption + " depends on itself"});
            // After the first cycle every visit returns at once, so one error is given and the
            // partial order is discarded.
            cycle = true;
            return;
        }
        marks[n] = Mark::Visiting;
        // A quantity is pushed after everything it reads; read quantities are marked Done but not
        // added. With A read, C = B + 1 and B = A * 2 in that order, visiting C pushes B, then C.
        if (q.expression) {
            for (const std::size_t m : q.expression->Quantities()) {
                self(self, m);
            }
            order.push_back(n);
        }
        marks[n] = Mark::Done;
    };
    for (std::size_t n = 0; n < type.quantities.size() && !cycle; ++n) {
        visit(visit, n);
    }
    if (!cycle) {
        type.derivedOrder = std::move(order);
    }
}

}  // namespace

// Two frame types can both match a frame unless some position must hold different bytes for each
// or their length ranges do not meet; a position only one of them constrains does not separate
// them. Match would give such frames to the earlier type only.
bool RulesOverlap(const FrameType& a, const FrameType& b) {
    std::map<std::size_t, std::uint8_t> wanted;
    for (const Condition& c : a.conditions) {
        for (std::size_t k = 0; k < c.equals.size(); ++k) {
            wanted[c.offset + k] = c.equals[k];
        }
    }
    for (const Condition& c : b.conditions) {
        for (std::size_t k = 0; k < c.equals.size(); ++k) {
            const auto it = wanted.find(c.offset + k);
            if (it != wanted.end() && it->second != c.equals[k]) {
                return false;
            }
        }
    }
    // Each range runs from MinimumLength to the stated maximum, unbounded when none: minimums 20
    // and 31 with maxima 30 and none give low 31 above high 30, so no frame fits both.
    const std::size_t low = std::max(a.MinimumLength(), b.MinimumLength());
    const std::size_t high =
        std::min(a.maxLength.value_or(SIZE_MAX), b.maxLength.value_or(SIZE_MAX));
    return low <= high;
}

void CheckLayout(Layout& layout, std::vector<LayoutError>& errors) {
    // Captions, overlaps and lengths are checked before names are resolved; ResolveDerived looks
    // names up through IndexOf, which takes the first of duplicate captions.
    for (FrameType& type : layout.frameTypes) {
        CheckCaptions(type, errors);
        CheckOverlaps(type, errors);
        CheckLengths(type, errors);
        ResolveDerived(type, errors);
    }
    for (std::size_t t = 0; t < layout.frameTypes.size(); ++t) {
        const FrameType& type = layout.frameTypes[t];
        // Each pair is compared once, earlier type against later, with errors at the later type's
        // line; empty names are not compared.
        for (std::size_t u = 0; u < t; ++u) {
            const FrameType& other = layout.frameTypes[u];
            if (!type.name.empty() && type.name == other.name) {
                errors.push_back(
                    {type.line, "frame type " + type.name + " is given twice" + At(other.line)});
            }
            if (RulesOverlap(other, type)) {
                errors.push_back({type.line, "frame types " + other.name + At(other.line) +
                                                 " and " + type.name +
                                                 " both match one frame: give them rules on a "
                                                 "byte that tells them apart, or lengths that do "
                                                 "not meet"});
            }
        }
    }
}

}  // namespace veltara::decoding::layout
