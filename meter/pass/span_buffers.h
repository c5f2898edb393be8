// Where the buffers of a finished span go. Every span allocates its buffers
// (a few hundred KiB each: histograms, the spectrum's samples, the band
// filters) on its own thread and frees them when it ends.
// - Returned to the system, a run holds only the spans at work: one long
//   recording on 16 threads stays under 64 MiB. Each buffer is then mapped
//   and unmapped on its own, and every unmapping stops the run's other
//   threads to flush their address translations.
// - Kept in the thread's heap, the next span on that thread takes them
//   again; a thread then holds its largest span's buffers after they are
//   freed (about 12 MiB more on 15 threads). A run of many short files,
//   where every file is a span, spends half its time waiting on those
//   flushes otherwise.
#pragma once

namespace vorelspin::meter {

enum class FreedSpanBuffers { returnedToTheSystem, keptForTheNextSpan };

// Process-wide; a no-op where the C library has no such setting.
void setFreedSpanBuffers(FreedSpanBuffers where);

}  // namespace vorelspin::meter
