#!/bin/bash
# Regenerates orvex.pot from the sources' translated messages.
cd "$(dirname "$0")/.."
xgettext --language=C++ --keyword=Report --keyword=ReportFailure:2 --keyword=Translate --from-code=UTF-8 \
  --package-name=orvexprint -o po/orvex.pot $(git ls-files "*.cc" | xargs ls 2>/dev/null)
