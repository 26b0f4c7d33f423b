#ifndef QUORVALE_STORAGE_ORDERED_TEXTS_H_
#define QUORVALE_STORAGE_ORDERED_TEXTS_H_

#include <cstddef>
#include <functional>
#include <string_view>

#include "storage/text_chunk.h"

// Makes the texts of a number of runs on a few threads and writes them in
// the order of the runs on the calling thread; no thread gets more than a
// few runs ahead of the writing, which bounds the texts held at once. With
// one thread, or one run, the calling thread makes them too.
//
// make(run, out) appends the text of one run, on any of the threads, and
// may keep what it learns about the run in a place of the run's own;
// write(text) is called with the texts of runs 0, 1, ... in turn.
void writeInOrder(size_t runs, int threads, const std::function<void(size_t run, TextChunk& out)>& make,
                  const std::function<void(std::string_view text)>& write);

#endif  // QUORVALE_STORAGE_ORDERED_TEXTS_H_
