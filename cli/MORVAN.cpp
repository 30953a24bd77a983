// tavrink: converts text between the 8-bit Cyrillic code pages, and between
// ASCII and EBCDIC, byte for byte.  The whole program is in the front end.
#include "front_end.hpp"

int main(int argument_count, char* arguments[]) {
    return tavrink_main(argument_count, arguments, real_engine);
}
