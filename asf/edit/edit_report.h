// What a failed write of a user's file says: the step that failed, the path
// it failed on and the system's reason, in one line for the caller to show
// ("cannot create a temporary file in 'music': Permission denied").
#ifndef ASFKIT_ASF_EDIT_EDIT_REPORT_H
#define ASFKIT_ASF_EDIT_EDIT_REPORT_H

namespace asfkit {

struct EditReport {
    char text[640];  // "" until a failure is recorded
};

void clear_report(EditReport *report);
// Records the step (a printf format naming the path) and strerror(err)
// (none when err is 0) and returns code, so that a failure reads
// `return report_failure(r, ASF_TAGS_IO_FAILED, errno, "cannot sync '%s'", path);`.
// A null report records nothing. errno is left as it was.
int report_failure(EditReport *report, int code, int err, const char *format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace asfkit

#endif
