// What the workbench's entry point files share: the one result buffer the
// C entry points hand their texts back in, JSON strings, and streams over
// bytes in memory (the WebAssembly has no files).
#ifndef PALMKEYS_WEB_WORKBENCH_RESULT_H
#define PALMKEYS_WEB_WORKBENCH_RESULT_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct LayoutState;
struct LayoutReport;

// Keeps text as the result and returns its address (see workbench_api.h).
const char* handBackResult(const std::string& text);
// Its length in bytes.
size_t handedBackLength();

// text as a JSON string, quotes included: quote, backslash and control
// bytes escaped, every other byte as it is.
std::string jsonString(const std::string& text);

// A read-only stream over size bytes, seekable; an empty one too (which
// fmemopen refuses). Null when none can be had. The bytes must outlive it.
FILE* openBytes(const unsigned char* bytes, size_t size);

// The layout bytes workbench_set_layout kept.
const std::vector<unsigned char>& keptLayout();

// What processArguments does with a g: argument, from memory: the bytes as
// a stream, read by the same reader (with report, when not null).
void readLayoutBytes(const std::vector<unsigned char>& bytes, LayoutState* state,
                     LayoutReport* report);

#endif
