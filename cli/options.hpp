// The option parser: the first argument, turned into a conversion mode or
// handled on the spot.
#pragma once

// Returns the mode the first argument selects, or 0 when the argument has
// been dealt with completely (help, identification, statistics) or is not
// an option; those write their own texts.
int parse_options(int argument_count, char* arguments[]);
