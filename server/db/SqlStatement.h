#pragma once
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// One statement with its values: the text carries only "?" placeholders and
// constants, the values are bound in order. A value is never pasted into the
// text, so quotes, NULs or format characters in it cannot change the statement.
struct SqlStatement
{
    using Value = std::variant<int64_t, std::string>;

    std::string text;
    std::vector<Value> values;

    SqlStatement() = default;
    SqlStatement(std::string statementText, std::vector<Value> boundValues = {})
        : text(std::move(statementText)), values(std::move(boundValues))
    {}
};
