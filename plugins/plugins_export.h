/*
 * Exports marked symbols when building the library and imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(PLUGINS_LIBRARY)
#define PLUGINS_EXPORT Q_DECL_EXPORT
#else
#define PLUGINS_EXPORT Q_DECL_IMPORT
#endif
