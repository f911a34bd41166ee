// Waiting without blocking: delay() lives in the embedding layer, beside the method channels that
// use it too.
#pragma once

#include "loop_delay.h"
