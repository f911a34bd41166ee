#include "base/observable.h"
