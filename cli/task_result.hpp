// How a task the front end started ended (the statistics report, -g, -gX);
// the front end turns it into the exit status.
#pragma once

enum class TaskResult {
    done,        // answered, or converted
    no_evidence, // the file tells no code page: -g said UNKNOWN, or -gX
                 // left it alone (unknown, or not sure)
    failed,      // not read, not written, no file name: reported already
};
