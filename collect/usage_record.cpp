#include "collect/usage_record.h"
