#pragma once

#include "engine/PageModel.h"
#include "report/StatementSettings.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What a statement's report run lost, told to the people who run the
// statements: one line for standard error, a refusal for strict mode, a JSON
// form for the batch manifest. Texts are UTF-8; job paths stay the bytes
// they are.
namespace mailsheet::losses {

// The word a report calls a kind by: "header", "line", "field", "column",
// "lines", "title", "box".
const char* kindWord(page::LossKind kind);

// One loss, where it is and what became of the value, e.g.
// `未付收益 row 3 "-1234567890.12" prints "-"`. A long value is shortened
// (the manifest has it whole).
std::string describe(const page::Loss& loss);

// The line for standard error: the job, every figure loss described and the
// name losses counted, e.g.
// `JOB: 未付收益 row 3 "-1234567890.12" prints "-"; 2 names shortened`.
// Empty when nothing was lost.
std::string reportLine(std::string_view job, const std::vector<page::Loss>& losses);

// Whether strict stops a statement with these losses.
bool stops(const std::vector<page::Loss>& losses, StrictLosses strict);

// The error of a statement that strict stops, listing the first `listed` of
// the losses that stop it (all of them when listed is 0).
std::string refusal(const std::vector<page::Loss>& losses, StrictLosses strict, std::size_t listed = 0);

// Every loss as a JSON array of objects; the value and the printed text
// are code page 936 bytes written as the manifest writes paths.
std::string toJson(const std::vector<page::Loss>& losses);

} // namespace mailsheet::losses
