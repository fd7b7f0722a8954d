#pragma once
#include "app/kavoria/kv_log.h"
