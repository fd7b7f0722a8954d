#include "app/kavoria/kv_log.h"
#include "native/CoreHelper.h"
