/*
 * Parses arithmetic text over named quantities into a flat node list and evaluates it. The
 * recursive-descent Parser appends nodes to Expression::nodes and records the root's index. Names
 * stay text until Resolve maps each one to an index into the value span that Evaluate reads while
 * recursing from the root. So parsing and Resolve come before Evaluate. A failed parse reports
 * only its first message and that message's column.
 */
#include "decoding/layout/expression.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace veltara::decoding::layout {

namespace {

// Depth rises by one per unary sign, parenthesis or call argument list, so 65 nested "(" fail with
// "nested too deeply"; a chain of binary operators does not raise it.
constexpr std::size_t kMaxDepth = 64;
// Characters that end a word. Anything else except space and tab belongs to a word, so a name may
// hold letters, digits, dots and other signs.
constexpr std::string_view kOperators = "+-*/(),[]";

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}
bool IsWordChar(char c) {
    return !IsSpace(c) && kOperators.find(c) == std::string_view::npos;
}

// A word counts as a number only if it starts with a digit or "."; the whole word must be
// consumed, so "12ab" gives nullopt.
std::optional<double> NumberOf(std::string_view word) {
    if (word.empty() || !(std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '.')) {
        return std::nullopt;
    }
    // "0x1F" gives 31.0. A hex value above the 64-bit range fails from_chars, and "0x" alone falls
    // through to the decimal read and fails there.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        std::uint64_t v = 0;
        const auto* end = word.data() + word.size();
        const auto res = std::from_chars(word.data() + 2, end, v, 16);
        if (res.ec != std::errc() || res.ptr != end) {
            return std::nullopt;
        }
        return static_cast<double>(v);
    }
    double v = 0;
    const auto* end = word.data() + word.size();
    const auto res = std::from_chars(word.data(), end, v);
    if (res.ec != std::errc() || res.ptr != end) {
        return std::nullopt;
    }
    return v;
}

// Precedence runs sum, product, unary, primary. Every node is appended only after its children, so
// a child's index is below its parent's.
class Parser {
  public:
    Parser(std::string_view text, Expression& out, ExpressionError& error)
        : text_(text), out_(out), error_(error) {}

    // Input left over after a complete sum is an error: "2 3" gives "operator expected", and "a)"
    // gives the unbalanced message.
    bool Parse() {
        const auto root = ParseSum(0);
        if (!root) {
            return false;
        }
        SkipSpace();
        if (at_ < text_.size()) {
            return Fail(text_[at_] == ')' ? "unbalanced \")\"" : "operator expected");
        }
        out_.root = *root;
        return true;
    }

  private:
    // Only the first failure is kept, so the innermost fault and its column survive while outer
    // callers also call Fail as they unwind.
    bool Fail(std::string text) {
        if (error_.text.empty()) {
            error_.column = at_;
            error_.text = std::move(text);
        }
        return false;
    }

    void SkipSpace() {
        while (at_ < text_.size() && IsSpace(text_[at_])) {
            ++at_;
        }
    }

    // Spaces and tabs are skipped first, so tokens may stand apart or together.
    bool Take(char c) {
        SkipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // Parents store indexes rather than pointers, so reallocation of the node vector leaves the
    // links valid.
    std::size_t Add(ExpressionNode node) {
        out_.nodes.push_back(std::move(node));
        return out_.nodes.size() - 1;
    }

    std::size_t Binary(ExpressionNode::Op op, std::size_t a, std::size_t b) {
        ExpressionNode node;
        node.op = op;
        node.args = {a, b};
        return Add(std::move(node));
    }

    // Builds left-associative trees: "a - b - c" is Subtract(Subtract(a, b), c). A failed right
    // operand sets left to nullopt, which ends the loop and passes the failure up.
    std::optional<std::size_t> ParseSum(std::size_t depth) {
        auto left = ParseProduct(depth);
        while (left) {
            if (Take('+')) {
                const auto right = ParseProduct(depth);
                left = right ? std::optional(Binary(ExpressionNode::Op::Add, *left, *right))
                             : std::nullopt;
            } else if (Take('-')) {
                const auto right = ParseProduct(depth);
                left = right ? std::optional(Binary(ExpressionNode::Op::Subtract, *left, *right))
                             : std::nullopt;
            } else {
                break;
            }
        }
        return left;
    }

    std::optional<std::size_t> ParseProduct(std::size_t depth) {
        auto left = ParseUnary(depth);
        while (left) {
            if (Take('*')) {
                const auto right = ParseUnary(depth);
                left = right ? std::optional(Binary(ExpressionNode::Op::Multiply, *left, *right))
                             : std::nullopt;
            } else if (Take('/')) {
                const auto right = ParseUnary(depth);
                left = right ? std::optional(Binary(ExpressionNode::Op::Divide, *left, *right))
                             : std::nullopt;
            } else {
                break;
            }
        }
        return left;
    }

    // A leading "-" adds a Negate node and a leading "+" adds nothing. Unary binds tighter than
    // "*", so "-a*b" is Multiply(Negate(a), b) and "2*-3" parses.
    std::optional<std::size_t> ParseUnary(std::size_t depth) {
        if (depth > kMaxDepth) {
            Fail("nested too deeply");
            return std::nullopt;
        }
        if (Take('-')) {
            const auto operand = ParseUnary(depth + 1);
            if (!operand) {
                return std::nullopt;
            }
            ExpressionNode node;
            node.op = ExpressionNode::Op::Negate;
            node.args = {*operand};
            return Add(std::move(node));
        }
        if (Take('+')) {
            return ParseUnary(depth + 1);
        }
        return ParsePrimary(depth);
    }

    std::optional<std::size_t> ParsePrimary(std::size_t depth) {
        SkipSpace();
        // Text that ends where an operand is due, as in "2+", fails here.
        if (at_ >= text_.size()) {
            Fail("value expected at the end");
            return std::nullopt;
        }
        if (Take('(')) {
            const auto inner = ParseSum(depth + 1);
            if (!inner) {
                return std::nullopt;
            }
            if (!Take(')')) {
                Fail("\")\" expected");
                return std::nullopt;
            }
            return inner;
        }
        // Brackets take a name verbatim up to the first "]", so it may hold spaces or operators
        // such as "[Solar V1 (mV)]"; only outer spaces and tabs are trimmed, and a bracketed name
        // never becomes a call.
        if (Take('[')) {
            const auto close = text_.find(']', at_);
            if (close == std::string_view::npos) {
                Fail("\"]\" expected");
                return std::nullopt;
            }
            std::string_view name = text_.substr(at_, close - at_);
            while (!name.empty() && IsSpace(name.front())) {
                name.remove_prefix(1);
            }
            while (!name.empty() && IsSpace(name.back())) {
                name.remove_suffix(1);
            }
            if (name.empty()) {
                Fail("empty name in \"[]\"");
                return std::nullopt;
            }
            at_ = close + 1;
            return NameNode(std::string(name));
        }
        // An operator where a value belongs, as in "*2", or a leading ")", "," or "]", fails here.
        if (!IsWordChar(text_[at_])) {
            Fail(std::string("value expected before \"") + text_[at_] + "\"");
            return std::nullopt;
        }
        const std::size_t start = at_;
        std::string run = ReadWord();
        if (const auto number = NumberOf(run)) {
            ExpressionNode node;
            node.number = *number;
            return Add(std::move(node));
        }
        // A word that starts like a number but fails as one, such as "3kg", is reported at its
        // start rather than read as a name.
        if (std::isdigit(static_cast<unsigned char>(run[0])) || run[0] == '.') {
            at_ = start;
            Fail("\"" + run + "\" is no number");
            return std::nullopt;
        }
        // Further words belong to the same caption.
        for (;;) {
            const std::size_t before = at_;
            SkipSpace();
            // Words separated only by spaces or tabs join with a single space, so "Batt  Volt" and
            // "Batt Volt" name the same quantity. The loop restores at_ before any trailing spaces
            // when an operator or the end of the text comes next.
            if (at_ == before || at_ >= text_.size() || !IsWordChar(text_[at_])) {
                at_ = before;
                break;
            }
            run += ' ';
            run += ReadWord();
        }
        SkipSpace();
        // A word name followed by "(", even after spaces, is parsed as a call.
        if (at_ < text_.size() && text_[at_] == '(') {
            return ParseCall(run, start, depth);
        }
        return NameNode(std::move(run));
    }

    // min and max take one or more comma-separated arguments. An empty list such as "min()" fails
    // in the argument's ParsePrimary.
    std::optional<std::size_t> ParseCall(const std::string& name, std::size_t start,
                                         std::size_t depth) {
        ExpressionNode node;
        if (name == "abs") {
            node.op = ExpressionNode::Op::Abs;
        } else if (name == "min") {
            node.op = ExpressionNode::Op::Min;
        } else if (name == "max") {
            node.op = ExpressionNode::Op::Max;
        } else {
            at_ = start;
            Fail("unknown function \"" + name + "\" (abs, min and max are known)");
            return std::nullopt;
        }
        // This cannot fail, because the caller has just seen "(" as the next non-space character.
        Take('(');
        do {
            const auto arg = ParseSum(depth + 1);
            if (!arg) {
                return std::nullopt;
            }
            node.args.push_back(*arg);
        } while (Take(','));
        if (!Take(')')) {
            Fail("\")\" expected");
            return std::nullopt;
        }
        // The argument count of abs is checked after parsing, and at_ is reset so the error column
        // points at the name.
        if (node.op == ExpressionNode::Op::Abs && node.args.size() != 1) {
            at_ = start;
            Fail("abs takes one value");
            return std::nullopt;
        }
        return Add(std::move(node));
    }

    // One word; a number's exponent sign ("2e-3") stays in it.
    std::string ReadWord() {
        const std::size_t start = at_;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (IsWordChar(c)) {
                ++at_;
                continue;
            }
            // The sign is kept only right after e or E, in a word that starts with a digit or "."
            // and whose second character is not x or X. So "1.5E+2" stays whole, while "0x1e-3"
            // and "Ae-3" split before the sign.
            const bool exponentSign =
                (c == '+' || c == '-') && at_ > start &&
                (text_[at_ - 1] == 'e' || text_[at_ - 1] == 'E') &&
                (std::isdigit(static_cast<unsigned char>(text_[start])) || text_[start] == '.') &&
                !(at_ - start > 1 && (text_[start + 1] == 'x' || text_[start + 1] == 'X'));
            if (!exponentSign) {
                break;
            }
            ++at_;
        }
        return std::string(text_.substr(start, at_ - start));
    }

    // The quantity index is not set here; Resolve fills it in from the name.
    std::size_t NameNode(std::string name) {
        ExpressionNode node;
        node.op = ExpressionNode::Op::Quantity;
        node.name = std::move(name);
        return Add(std::move(node));
    }

    std::string_view text_;
    Expression& out_;
    ExpressionError& error_;
    std::size_t at_ = 0;
};

// Evaluates by recursing from node n through its args. values must hold every index that Resolve
// stored in a Quantity node.
double EvaluateNode(const Expression& e, std::size_t n, std::span<const double> values) {
    const ExpressionNode& node = e.nodes[n];
    using Op = ExpressionNode::Op;
    switch (node.op) {
        case Op::Number:
            return node.number;
        case Op::Quantity:
            return values[node.quantity];
        case Op::Negate:
            return -EvaluateNode(e, node.args[0], values);
        case Op::Add:
            return EvaluateNode(e, node.args[0], values) + EvaluateNode(e, node.args[1], values);
        case Op::Subtract:
            return EvaluateNode(e, node.args[0], values) - EvaluateNode(e, node.args[1], values);
        case Op::Multiply:
            return EvaluateNode(e, node.args[0], values) * EvaluateNode(e, node.args[1], values);
        // The divisor is evaluated first. A zero divisor returns NaN without evaluating the
        // dividend, so "1/0" is NaN rather than infinity.
        case Op::Divide: {
            const double divisor = EvaluateNode(e, node.args[1], values);
            if (divisor == 0) {
                return std::numeric_limits<double>::quiet_NaN();
            }
            return EvaluateNode(e, node.args[0], values) / divisor;
        }
        case Op::Abs:
            return std::fabs(EvaluateNode(e, node.args[0], values));
        // Once any argument is NaN the result stays NaN, whatever the argument order, so max(1,
        // NaN, 3) is NaN. With one argument the result is that argument.
        case Op::Min:
        case Op::Max: {
            double result = EvaluateNode(e, node.args[0], values);
            for (std::size_t k = 1; k < node.args.size(); ++k) {
                const double v = EvaluateNode(e, node.args[k], values);
                if (std::isnan(v) || std::isnan(result)) {
                    result = std::numeric_limits<double>::quiet_NaN();
                } else {
                    result = node.op == Op::Min ? std::min(result, v) : std::max(result, v);
                }
            }
            return result;
        }
    }
    return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

// Returns the first name the lookup cannot place, or nullopt once every name is placed. On
// failure, nodes before that name already hold their new indexes.
std::optional<std::string> Expression::Resolve(
    const std::function<std::optional<std::size_t>(std::string_view)>& index) {
    for (ExpressionNode& node : nodes) {
        if (node.op != ExpressionNode::Op::Quantity) {
            continue;
        }
        const auto found = index(node.name);
        if (!found) {
            return node.name;
        }
        node.quantity = *found;
    }
    return std::nullopt;
}

// Lists each distinct resolved index once, in node order; the result is meaningful only after
// Resolve has succeeded.
std::vector<std::size_t> Expression::Quantities() const {
    std::vector<std::size_t> found;
    for (const ExpressionNode& node : nodes) {
        if (node.op == ExpressionNode::Op::Quantity &&
            std::find(found.begin(), found.end(), node.quantity) == found.end()) {
            found.push_back(node.quantity);
        }
    }
    return found;
}

// The error is cleared first, so Fail's first-message rule applies to this parse alone. On failure
// the partly built expression is discarded.
std::optional<Expression> ParseExpression(std::string_view text, ExpressionError& error) {
    Expression expression;
    error = {};
    Parser parser(text, expression, error);
    if (!parser.Parse()) {
        return std::nullopt;
    }
    return expression;
}

// An expression with no nodes has no root to read, so it evaluates to NaN.
double Evaluate(const Expression& expression, std::span<const double> values) {
    if (expression.nodes.empty()) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return EvaluateNode(expression, expression.root, values);
}

}  // namespace veltara::decoding::layout
