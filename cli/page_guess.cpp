/*
 * Reads a file through the detector and turns its verdict into a PageGuess for -gX and folder
 * runs. guess_page feeds blocks to a Detector until end of input or until the answer is settled,
 * counting bytes and line ends, then finishes the detector. Each answer is mapped to a kind. A
 * page also gets the closest other page that reads the text differently, with its lead in bits.
 * Damaged UTF-8 and every answer outside the converted set become unknown with a reason phrase.
 * guessed_page_name and guessed_page_letter map a page number through Page to the names and
 * letters -g uses.
 */
#include "page_guess.hpp"

#include <cstdio>

#include "detect/detector.hpp"
#include "engine/input.hpp"
#include "kernels/kernels.hpp"

const char* guessed_page_name(int page) {
    return answer_name(answer_of(static_cast<Page>(page)));
}

char guessed_page_letter(int page) {
    return page_option_letter(static_cast<Page>(page));
}

GuessRead guess_page(int descriptor, PageGuess& guess, std::uint64_t& bytes,
                     std::uint64_t& lines) {
    Detector detector;
    InputReader input(descriptor);
    const unsigned char* block;
    std::size_t size;
    for (;;) {
        // A failed read is either the file changing underneath or a plain read failure.
        if (!input.next(block, size))
            return input.changed() ? GuessRead::changed : GuessRead::read_failed;
        // A zero-size block marks end of input.
        if (size == 0) break;
        detector.feed(block, size);
        // Checked after feeding but before counting, so a block read from a changing file aborts
        // the guess.
        if (!input.intact()) return GuessRead::changed;
        bytes += size;
        lines += kernels().count_lines(block, size);
        // Stopping early leaves `bytes` and `lines` counting only what was read.
        if (detector.settled()) break;
    }
    const Verdict verdict = detector.finish();
    // Reset so nothing from an earlier guess survives; the name is set for every answer.
    guess = PageGuess{};
    guess.name = answer_name(verdict.answer);
    switch (verdict.answer) {
    case Answer::dos:
    case Answer::koi:
    case Answer::win:
    case Answer::iso:
    case Answer::mac: {
        guess.kind = PageGuess::Kind::page;
        guess.page = static_cast<int>(verdict.answer);
        // Runner-up is the page with the smallest lead, skipping pages whose reading is the same
        // text. Example: bits KOI 500, WIN 480, DOS 300 give runner-up WIN, lead 20; if every
        // other page is skipped, runner_up stays -1.
        for (int other = 0; other < page_count; ++other) {
            if (other == guess.page || verdict.same_text[other]) continue;
            const double lead = verdict.bits[guess.page] - verdict.bits[other];
            if (guess.runner_up < 0 || lead < guess.lead_bits) {
                guess.runner_up = other;
                guess.lead_bits = lead;
            }
        }
        break;
    }
    case Answer::utf8: {
        // Damaged UTF-8 is told as UTF-8, but converting it would change
        // bytes that cannot be read: it is left alone.
        if (verdict.utf8_errors == 0 && !verdict.utf8_cut) {
            guess.kind = PageGuess::Kind::utf8;
            break;
        }
        guess.kind = PageGuess::Kind::unknown;
        char text[128];
        if (verdict.utf8_errors != 0)
            std::snprintf(text, sizeof text,
                          "UTF-8 but for %llu byte(s) that are not, the first "
                          "at byte %llu",
                          static_cast<unsigned long long>(verdict.utf8_errors),
                          static_cast<unsigned long long>(verdict.utf8_first_error));
        else
            std::snprintf(text, sizeof text,
                          "UTF-8 whose last character is cut short, at byte %llu",
                          static_cast<unsigned long long>(verdict.utf8_cut_at));
        guess.reason = text;
        break;
    }
    case Answer::ascii:
        guess.kind = PageGuess::Kind::ascii;
        break;
    case Answer::utf16le:
        guess.kind = PageGuess::Kind::utf16le;
        break;
    case Answer::utf16be:
        guess.kind = PageGuess::Kind::utf16be;
        break;
    // Every other answer is unknown, with a reason from the detector; an answer not handled above
    // is named as found but not converted.
    default:
        guess.kind = PageGuess::Kind::unknown;
        switch (verdict.reason) {
        case NoEvidence::empty:
            guess.reason = "the file is empty";
            break;
        case NoEvidence::binary: {
            char text[96];
            std::snprintf(text, sizeof text,
                          "binary data, control byte 0x%02X at byte %llu",
                          unsigned{verdict.binary_byte},
                          static_cast<unsigned long long>(verdict.binary_offset));
            guess.reason = text;
            break;
        }
        case NoEvidence::no_letters:
            guess.reason = "no letters to tell the pages apart";
            break;
        case NoEvidence::not_cyrillic:
            guess.reason = "not Cyrillic text";
            break;
        case NoEvidence::koi8u:
            guess.reason = "KOI8-U text, which no page here reads right";
            break;
        default:
            // An answer this tool does not convert.
            guess.reason = "found " + guess.name + ", which is not converted";
            break;
        }
        break;
    }
    return GuessRead::done;
}
