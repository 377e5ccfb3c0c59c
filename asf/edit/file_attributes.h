// What a file carries beyond its bytes, given to the new file of a moving
// edit before it takes the old one's name: owner and group, extended
// attributes (ACLs, security labels, user attributes) and the mode with its
// set-id bits.
#ifndef ASFKIT_ASF_EDIT_FILE_ATTRIBUTES_H
#define ASFKIT_ASF_EDIT_FILE_ATTRIBUTES_H

#include <sys/stat.h>

namespace asfkit {

// from's attributes onto to. The owner comes first, as a change of owner
// clears the set-id bits; then the extended attributes, each one this
// process may write (a name refused with EPERM, EACCES or ENOTSUP is left
// out, as a copy made by this user would leave it); then the mode. A
// process that may not give files away keeps the new file its own. False
// (errno set) only when the mode cannot be set or the attributes cannot be
// listed for another reason than lack of support.
bool keep_attributes(int from, const struct stat &original, int to);

}  // namespace asfkit

#endif
