// The filter's standard descriptors as it finds them at start.
//
// A spooler (or a shell) may start the filter with descriptor 0, 1 or 2
// closed. The next pipe or file the filter opens would then take that
// number and pass for the job's input or output: a stage would get one pipe
// as its input and its output and never end. So each closed one is opened
// on /dev/null before anything else runs, and the caller is told which, so
// that a job meant for a closed standard output fails plainly instead of
// vanishing into /dev/null.
#ifndef ORVEX_FILTER_STANDARD_STREAMS_H_
#define ORVEX_FILTER_STANDARD_STREAMS_H_

namespace orvex {

struct ClosedStandardStreams {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Opens /dev/null on each of 0, 1 and 2 that is closed; says which were.
ClosedStandardStreams OpenClosedStandardStreams();

}  // namespace orvex

#endif  // ORVEX_FILTER_STANDARD_STREAMS_H_
