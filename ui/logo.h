/* The about box's logo as a baseline JFIF JPEG, drawn and compressed by logo_generator.cpp when
   the program is built. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

extern const unsigned char tessarin_logo_jpeg[];
extern const size_t tessarin_logo_jpeg_size;

#ifdef __cplusplus
}
#endif
