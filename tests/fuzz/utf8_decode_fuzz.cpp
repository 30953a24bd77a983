// Fuzzes the UTF-8 decoder against glibc's iconv(3), for each of the five
// pages, on the input as it is; and every kernel set this CPU runs against
// the portable one.
//
// What must agree with iconv, converting the input to UTF-32:
// - iconv converts all of it exactly when the kernel takes all of it and
//   calls nothing invalid;
// - where iconv stops at an invalid sequence (EILSEQ), the kernel stops at
//   the same offset and calls it invalid;
// - where iconv stops at a sequence that the end cuts off (EINVAL), the
//   kernel stops at the same offset.  It leaves the call to its caller,
//   who knows whether more will come, only while the bytes so far may still
//   start a character: iconv checks no more than that they are lead and
//   continuation bytes, and lets through starts that nothing could complete
//   (E0 80, ED A0, F0 80, F4 90, F8), which the kernel calls invalid at
//   once.  So there the kernel calls the cut-off bytes invalid exactly when
//   iconv takes none of their completions;
// - what the kernel writes for the bytes it took is each character iconv
//   found, as iconv converts it to the page, or '?' where iconv cannot,
//   counted as replaced.  Glibc's WIN-1251 lacks the byte 0x98, which is
//   U+0098 here (see unicode_pages.hpp).

#include <iconv.h>
#include <sanitizer/lsan_interface.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codepages/unicode.hpp"
#include "codepages/unicode_pages.hpp"
#include "kernels/kernels.hpp"

namespace {

// Opened once and kept; glibc holds parts of a converter where the leak
// checker does not look.
iconv_t open_converter(const char* to, const char* from) {
    __lsan::ScopedDisabler kept;
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) std::abort();
    return converter;
}

struct Page {
    const UpperHalf* upper;
    const char* charset;
    Utf8Tables tables;
    iconv_t to_page;
};

std::vector<Page>& pages() {
    static std::vector<Page> all = [] {
        const std::pair<const UpperHalf*, const char*> named[] = {
            {&dos_866_upper, "CP866"},
            {&koi_8r_upper, "KOI8-R"},
            {&win_1251_upper, "CP1251"},
            {&iso_8859_5_upper, "ISO-8859-5"},
            {&mac_cyrillic_upper, "MAC-CYRILLIC"},
        };
        std::vector<Page> made;
        for (const auto& [upper, charset] : named) {
            made.push_back({upper, charset, make_utf8_tables(*upper),
                            open_converter(charset, "UTF-32LE")});
        }
        return made;
    }();
    return all;
}

struct IconvDecoded {
    std::vector<char32_t> points;
    std::size_t stopped;  // bytes converted
    int error;            // 0, EILSEQ or EINVAL
};

IconvDecoded through_iconv(const std::uint8_t* data, std::size_t size) {
    static const iconv_t from_utf8 = open_converter("UTF-32LE", "UTF-8");
    iconv(from_utf8, nullptr, nullptr, nullptr, nullptr);
    std::vector<char> in(data, data + size);
    std::vector<char32_t> points(size + 1);
    char* in_next = in.data();
    char* out_next = reinterpret_cast<char*>(points.data());
    std::size_t in_left = size, out_left = points.size() * sizeof(char32_t);
    const std::size_t result =
        iconv(from_utf8, &in_next, &in_left, &out_next, &out_left);
    const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    if (error != 0 && error != EILSEQ && error != EINVAL) std::abort();
    points.resize(static_cast<std::size_t>(
        reinterpret_cast<char32_t*>(out_next) - points.data()));
    return {points, size - in_left, error};
}

// Whether some continuation bytes after `start` make a character that
// iconv takes: the second byte decides (0x80, 0x90 or 0xA0 meets the
// narrower ranges of some leads), any later one may be 0x80.
bool completes(const std::uint8_t* start, std::size_t size) {
    for (unsigned second : {0x80u, 0x90u, 0xA0u}) {
        std::vector<std::uint8_t> whole(start, start + size);
        while (whole.size() < 4) {
            whole.push_back(static_cast<std::uint8_t>(whole.size() == 1 ? second : 0x80));
            const IconvDecoded decoded = through_iconv(whole.data(), whole.size());
            if (decoded.error == 0) return true;
            if (decoded.error == EILSEQ) break;
        }
    }
    return false;
}

// The characters as iconv puts them in the page, '?' for each it cannot.
std::vector<unsigned char> in_page(Page& page, const std::vector<char32_t>& points,
                                   std::uint64_t& missing) {
    std::vector<unsigned char> bytes;
    missing = 0;
    for (char32_t point : points) {
        iconv(page.to_page, nullptr, nullptr, nullptr, nullptr);
        char in[4], out[8];
        std::memcpy(in, &point, 4);  // little-endian, as on every x86
        char* in_next = in;
        char* out_next = out;
        std::size_t in_left = 4, out_left = sizeof out;
        if (iconv(page.to_page, &in_next, &in_left, &out_next, &out_left) !=
            static_cast<std::size_t>(-1)) {
            bytes.insert(bytes.end(), out, out_next);
        } else if (point == 0x98 && page.upper == &win_1251_upper) {
            bytes.push_back(0x98);
        } else {
            bytes.push_back('?');
            ++missing;
        }
    }
    return bytes;
}

[[noreturn]] void fail(const char* what, const Page& page, const char* set) {
    std::fprintf(stderr, "%s: %s, %s kernels\n", page.charset, what, set);
    std::abort();
}

struct Ours {
    Utf8Decoded result;
    std::vector<unsigned char> bytes;
};

Ours decoded_by(const KernelSet& set, const Utf8Tables& tables,
                const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> out(size + utf8_output_slack);
    const Utf8Decoded result = set.decode_utf8(tables, data, size, out.data());
    out.resize(result.written);
    return {result, out};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const IconvDecoded oracle = through_iconv(data, size);
    const bool invalid =
        oracle.error == EILSEQ ||
        (oracle.error == EINVAL &&
         !completes(data + oracle.stopped, size - oracle.stopped));
    for (Page& page : pages()) {
        const Ours ours = decoded_by(portable_kernels, page.tables, data, size);
        const Utf8Decoded& result = ours.result;

        if (result.read != oracle.stopped)
            fail("stops elsewhere than iconv", page, "portable");
        if (result.invalid != invalid)
            fail("invalid where iconv is not, or the reverse", page, "portable");
        std::uint64_t missing;
        if (ours.bytes != in_page(page, oracle.points, missing))
            fail("other bytes than iconv", page, "portable");
        if (result.replaced != missing)
            fail("other replaced count than iconv", page, "portable");

        for (const KernelSet* set : built_kernel_sets()) {
            if (set == &portable_kernels || !cpu_runs(*set)) continue;
            const Ours theirs = decoded_by(*set, page.tables, data, size);
            if (theirs.result.read != result.read ||
                theirs.result.written != result.written ||
                theirs.result.replaced != result.replaced ||
                theirs.result.invalid != result.invalid ||
                theirs.bytes != ours.bytes)
                fail("differs from the portable kernels", page, set->name);
        }
    }
    return 0;
}
