/* asfkit: the whole public interface. */
#ifndef ASFKIT_ASFKIT_H
#define ASFKIT_ASFKIT_H

#include "xmedia.h"
#include "asf.h"
#include "asf_tags.h"
#include "asf_facts.h"
#include "asf_repair.h"

#endif /* ASFKIT_ASFKIT_H */
