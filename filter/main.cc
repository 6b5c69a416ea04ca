/*
 * Passes the process arguments to RunFilter and exits with its result.
 */
#include "filter/job.h"

int main(int argc, char** argv) { return orvex::RunFilter(argc, argv); }
