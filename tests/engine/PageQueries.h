/*
 * Picks drawing operations out of a laid-out document by element name and, if wanted, by kind, so
 * that a test can look at one element alone. The results are copies, so a caller may pass a
 * temporary document.
 */
#pragma once

#include "engine/PageModel.h"

#include <string>
#include <vector>

namespace mailsheet::test {

inline const std::string& elementOf(const page::Operation& operation)
{
    // The return type is spelled out to keep the reference; a deduced one would copy the name and
    // hand the caller a dangling reference.
    return std::visit([](const auto& op) -> const std::string& { return op.element; }, operation);
}

// The operations of one element, in drawing order, over all pages.
inline std::vector<page::Operation> operationsOf(const page::Document& document, const std::string& element)
{
    std::vector<page::Operation> found;
    for (const page::Page& page : document.pages) {
        for (const page::Operation& operation : page.operations) {
            if (elementOf(operation) == element)
                found.push_back(operation);
        }
    }
    return found;
}

template <class Op>
std::vector<Op> opsOf(const page::Document& document, const std::string& element)
{
    std::vector<Op> found;
    for (const page::Operation& operation : operationsOf(document, element)) {
        if (const auto* op = std::get_if<Op>(&operation))
            found.push_back(*op);
    }
    return found;
}

} // namespace mailsheet::test
