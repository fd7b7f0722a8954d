#include "native/CoreHelper.h"
#include "cpphelper/CoreHelperWrapper.h"
