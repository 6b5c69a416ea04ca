// A job's options: the option-string parser and the mapping of the standard
// job options (media, sides, resolution, output-bin) onto PPD options.
//
// Options whose name is a PPD option of the printer are marked on its PPD;
// all others go to the queue record's option list.
#ifndef ORVEX_CONFIG_JOB_OPTIONS_H_
#define ORVEX_CONFIG_JOB_OPTIONS_H_

#include "backend/backend.h"

namespace orvex {

// Words separated by white space: name, name=value, name='value',
// name="value"; a bare word sets "true", or "false" for its name without a
// leading "no". The text is also appended to the context's jobOptionText.
void ParseOptionString(QueueRecord* queue, const char* text);

// Marks every standard option family present in the queue's list, in the
// order media, sides, resolution (else printer-resolution), output-bin.
void MarkStandardOptions(QueueRecord* queue);

}  // namespace orvex

#endif  // ORVEX_CONFIG_JOB_OPTIONS_H_
