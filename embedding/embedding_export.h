/*
 * Exports marked symbols when EMBEDDING_LIBRARY is defined, and imports them otherwise.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(EMBEDDING_LIBRARY)
#define EMBEDDING_EXPORT Q_DECL_EXPORT
#else
#define EMBEDDING_EXPORT Q_DECL_IMPORT
#endif
