// Which document format to announce for a job, from its first bytes and
// the formats the printer says it takes (document-format-supported).
//
// The filter's jobs for PJL printers are PostScript inside a PJL envelope
// (it begins with the universal exit "ESC %-12345X"), which is not
// application/postscript. IPP printers that speak PJL list it as
// application/vnd.hp-PCL, HP's printer language whose streams PJL frames;
// the job goes as that when the printer lists it, else as
// application/octet-stream, which asks the printer to sense the language
// itself. Plain PostScript and PDF go as themselves when listed, else as
// application/octet-stream; anything else goes as application/octet-stream.
#ifndef ORVEX_PROGRAMS_IPPPRINT_DOCUMENT_FORMAT_H_
#define ORVEX_PROGRAMS_IPPPRINT_DOCUMENT_FORMAT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::ipp {

// Null when the printer lists formats and none of the candidates. A printer
// that lists none is sent application/octet-stream.
std::optional<std::string> ChooseDocumentFormat(std::string_view head, const std::vector<std::string>& supported);

}  // namespace orvex::ipp

#endif  // ORVEX_PROGRAMS_IPPPRINT_DOCUMENT_FORMAT_H_
