// How the operation table's type names read on the UI side: API parameter and result types, the
// converter of each argument type and the decoder of each result type.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "bridge/core_bridge_base.h"
#include "bridge/event_to_ui.h"
#include "pendrell_abi.h"

// API parameter types.
#define PENDRELL_API_Text const QString&
// An absent text stays distinct from an empty one: std::nullopt against QString().
#define PENDRELL_API_OptText const std::optional<QString>&
#define PENDRELL_API_SessionId const QUuid&
#define PENDRELL_API_Bytes const QByteArray&
#define PENDRELL_API_Int32List const QList<qint32>&
#define PENDRELL_API_TextList const QStringList&
#define PENDRELL_API_Bool bool
#define PENDRELL_API_I32 qint32
#define PENDRELL_API_U32 quint32
#define PENDRELL_API_U64 quint64
// The same 64-bit type as U64 on this side; the two differ in their converters, uintptr_t against
// uint64_t.
#define PENDRELL_API_Usize quint64
// The type is pasted as spelled, so PENDRELL_API_PARAM(I32, index) becomes PENDRELL_API_I32 index
// and then qint32 index. A new type name needs an entry here and a converter below.
#define PENDRELL_API_PARAM(type, name) PENDRELL_API_##type name
// Takes the name only to keep the call shape of PENDRELL_API_PARAM, and drops it.
#define PENDRELL_API_PARAM_UNNAMED(type, name) PENDRELL_API_##type

// Result types.
#define PENDRELL_RESULT_Unit void
#define PENDRELL_RESULT_String QString
#define PENDRELL_RESULT_Bool bool
#define PENDRELL_RESULT_OptString std::optional<QString>
#define PENDRELL_RESULT_Usize quint64
#define PENDRELL_RESULT_F64 double
#define PENDRELL_RESULT_StringList QStringList
#define PENDRELL_RESULT_I32 qint32
#define PENDRELL_RESULT_OptBool std::optional<bool>
#define PENDRELL_RESULT_OptI32 std::optional<qint32>
// Fully qualified, so it also expands correctly outside namespace orvanta.
#define PENDRELL_RESULT_EventToUI ::orvanta::EventToUI
#define PENDRELL_RESULT_I64 qint64
#define PENDRELL_RESULT_OptInt32List std::optional<QList<qint32>>

// What an API method returns, by call kind.
#define PENDRELL_RETURN_ASYNC(result) QCoro::Task<PENDRELL_RESULT_##result>
#define PENDRELL_RETURN_SYNC(result) PENDRELL_RESULT_##result
#define PENDRELL_RETURN_STREAM(result) ::orvanta::CoreStream<PENDRELL_RESULT_##result>
// Expands in steps: PENDRELL_RETURN(ASYNC, F64) becomes PENDRELL_RETURN_ASYNC(F64), then
// QCoro::Task<double>. With SYNC the same result is a plain double, with STREAM a
// CoreStream<double>.
#define PENDRELL_RETURN(kind, result) PENDRELL_RETURN_##kind(result)

// Result decoders.
#define PENDRELL_DECODER_Unit wire2api_unit
// A decoder must return the type that its PENDRELL_RESULT_ entry names, since CoreDecoder<T> is a
// plain function pointer returning T. The names are unqualified, so they must be in scope where
// the macro expands.
#define PENDRELL_DECODER_String wire2api_String
#define PENDRELL_DECODER_Bool wire2api_bool
#define PENDRELL_DECODER_OptString wire2api_opt_String
#define PENDRELL_DECODER_Usize wire2api_usize
#define PENDRELL_DECODER_F64 wire2api_f64
#define PENDRELL_DECODER_StringList wire2api_StringList
#define PENDRELL_DECODER_I32 wire2api_i32
#define PENDRELL_DECODER_OptBool wire2api_opt_box_autoadd_bool
#define PENDRELL_DECODER_OptI32 wire2api_opt_box_autoadd_i32
#define PENDRELL_DECODER_EventToUI wire2api_event_to_ui
#define PENDRELL_DECODER_I64 wire2api_i64
#define PENDRELL_DECODER_OptInt32List wire2api_opt_int_32_list

// Argument converters of PendrellPlatform; scalars pass unchanged.
#define PENDRELL_CONVERTER_Text api2wire_String
#define PENDRELL_CONVERTER_OptText api2wire_opt_String
#define PENDRELL_CONVERTER_SessionId api2wire_Uuid
#define PENDRELL_CONVERTER_Bytes api2wire_uint_8_list
#define PENDRELL_CONVERTER_Int32List api2wire_int_32_list
#define PENDRELL_CONVERTER_TextList api2wire_StringList
// Scalars name their wire type explicitly: quint64 and uint64_t can be distinct types of the same
// width.
#define PENDRELL_CONVERTER_Bool api2wire_scalar<bool>
#define PENDRELL_CONVERTER_I32 api2wire_scalar<int32_t>
#define PENDRELL_CONVERTER_U32 api2wire_scalar<uint32_t>
#define PENDRELL_CONVERTER_U64 api2wire_scalar<uint64_t>
#define PENDRELL_CONVERTER_Usize api2wire_scalar<uintptr_t>
