/* The public records as a C99 caller sees them: every field's offset and size
 * and every record's size and alignment, computed by the C compiler from the
 * same headers the library is built with. */
#include "record_fields.h"

#include <stddef.h>

/* C99 has no alignment operator: a record's alignment is where it lands
 * behind a single char. */
#define ASFKIT_ALIGN_OF(T) offsetof(struct { char c; T t; }, t)

#define FIELD_ROW(T, f, type) {#T, #f, (uint32_t)offsetof(T, f), (uint32_t)sizeof(((T *)0)->f)},
#define RECORD_ROW(T) {#T, NULL, (uint32_t)ASFKIT_ALIGN_OF(T), (uint32_t)sizeof(T)},

static const asfkit_layout_row rows[] = {ASFKIT_RECORD_FIELDS(FIELD_ROW) ASFKIT_RECORDS(RECORD_ROW)};

const asfkit_layout_row *asfkit_c_layout(int *count) {
    *count = (int)(sizeof rows / sizeof rows[0]);
    return rows;
}
