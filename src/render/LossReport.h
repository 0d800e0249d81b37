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

// How much of a statement's losses the reports keep: a statement of
// thousands of rows may cut a value in each (dates written too wide).
inline constexpr std::size_t kMostFiguresTold = 20;   // described in the line; the rest counted
inline constexpr std::size_t kMostCutsKept = 1000;    // in the manifest; the rest counted
inline constexpr std::size_t kMostBytesKept = 1024;   // of a value or printed text in the manifest

// One loss, where it is and what became of the value, e.g.
// `未付收益 row 3 "-1234567890.12" prints "-"`. A long value is shortened
// (the manifest has it whole).
std::string describe(const page::Loss& loss);

// The line for standard error: the job, the figure losses described (the
// first kMostFiguresTold; more are counted) and the name losses counted, e.g.
// `JOB: 未付收益 row 3 "-1234567890.12" prints "-"; 2 names shortened`.
// Empty when nothing was lost.
std::string reportLine(std::string_view job, const std::vector<page::Loss>& losses);

// Whether strict stops a statement with these losses.
bool stops(const std::vector<page::Loss>& losses, StrictLosses strict);

// The error of a statement that strict stops, listing the first `listed` of
// the losses that stop it (all of them when listed is 0).
std::string refusal(const std::vector<page::Loss>& losses, StrictLosses strict, std::size_t listed = 0);

// The first `most` losses as a JSON array of objects; the value and the
// printed text are code page 936 bytes written as the manifest writes paths,
// each at most kMostBytesKept of them ("value_bytes" and "printed_bytes"
// give the whole length of one that is longer).
std::string toJson(const std::vector<page::Loss>& losses, std::size_t most = kMostCutsKept);

} // namespace mailsheet::losses
