// Expressions of derived quantities: "Batt Volt * SC / 1000", with + - * /, unary minus,
// parentheses, numbers (123, 1.5, 2e-3, 0x1F) and the functions abs(x), min(a, b, ...) and
// max(a, b, ...). A name is the caption of another quantity of the same frame type, written as
// it stands (words separated by single spaces, "Temp BC1"), or in square brackets when the
// caption holds characters of the expression itself ("[Temp (OB)]").
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltara::decoding::layout {

struct ExpressionNode {
    enum class Op : unsigned char {
        Number,
        Quantity,
        Negate,
        Add,
        Subtract,
        Multiply,
        Divide,
        Abs,
        Min,
        Max
    };
    Op op = Op::Number;
    double number = 0;
    std::string name;               // Quantity: the caption as written
    std::size_t quantity = 0;       // Quantity: its index, once resolved
    std::vector<std::size_t> args;  // operand nodes
};

struct Expression {
    std::vector<ExpressionNode> nodes;
    std::size_t root = 0;

    // Resolves every name through index; the first name it does not know is returned.
    std::optional<std::string> Resolve(
        const std::function<std::optional<std::size_t>(std::string_view)>& index);
    // The quantities (resolved indexes) that the expression reads.
    std::vector<std::size_t> Quantities() const;
};

struct ExpressionError {
    std::size_t column = 0;  // 0-based, in the expression's text
    std::string text;
};

// The expression of text, or why it is none.
std::optional<Expression> ParseExpression(std::string_view text, ExpressionError& error);

// The value over values (indexed by the resolved quantities). A division by zero, and any
// operand without a value (NaN), give NaN: a quantity without a value, not a number.
double Evaluate(const Expression& expression, std::span<const double> values);

}  // namespace veltara::decoding::layout
