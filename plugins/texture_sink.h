// The C entry through which the core (any thread) writes RGBA frames into a texture whose native
// handle the UI handed it (session_register_pixelbuffer_texture / session_register_gpu_texture).
// A handle that is not, or no longer, a live texture is ignored, so a late frame after the
// texture was closed does no harm.
#pragma once

#include <cstdint>

#include "plugins_export.h"

extern "C" {
// buffer: height rows of stride bytes, each starting with width RGBA pixels; length is the
// buffer's size. Answers whether the frame was taken.
PLUGINS_EXPORT bool orvanta_texture_rgba_on_rgba(void* texture, const uint8_t* buffer,
                                                 int32_t length, int32_t width, int32_t height,
                                                 int32_t stride);
}
