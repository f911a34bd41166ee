// Small preprocessor helpers for expanding the operation table: PP_FOR_EACH(M, SEP, (a, b), ...)
// expands M(a, b) for each parenthesised argument, separated by SEP() (PP_COMMA or PP_NOTHING).
// Handles up to 12 arguments, the most any operation has.
#pragma once

#define PP_COMMA() ,
#define PP_NOTHING()
#define PP_CAT(a, b) PP_CAT_(a, b)
#define PP_CAT_(a, b) a##b
#define PP_STR(x) PP_STR_(x)
#define PP_STR_(x) #x

#define PP_NARG(...) PP_NARG_(__VA_ARGS__ __VA_OPT__(, ) 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define PP_NARG_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, N, ...) N
#define PP_FOR_EACH(M, SEP, ...) PP_CAT(PP_FE_, PP_NARG(__VA_ARGS__))(M, SEP, __VA_ARGS__)
#define PP_FE_0(M, SEP, ...)
#define PP_FE_1(M, SEP, a) M a
#define PP_FE_2(M, SEP, a, ...) M a SEP() PP_FE_1(M, SEP, __VA_ARGS__)
#define PP_FE_3(M, SEP, a, ...) M a SEP() PP_FE_2(M, SEP, __VA_ARGS__)
#define PP_FE_4(M, SEP, a, ...) M a SEP() PP_FE_3(M, SEP, __VA_ARGS__)
#define PP_FE_5(M, SEP, a, ...) M a SEP() PP_FE_4(M, SEP, __VA_ARGS__)
#define PP_FE_6(M, SEP, a, ...) M a SEP() PP_FE_5(M, SEP, __VA_ARGS__)
#define PP_FE_7(M, SEP, a, ...) M a SEP() PP_FE_6(M, SEP, __VA_ARGS__)
#define PP_FE_8(M, SEP, a, ...) M a SEP() PP_FE_7(M, SEP, __VA_ARGS__)
#define PP_FE_9(M, SEP, a, ...) M a SEP() PP_FE_8(M, SEP, __VA_ARGS__)
#define PP_FE_10(M, SEP, a, ...) M a SEP() PP_FE_9(M, SEP, __VA_ARGS__)
#define PP_FE_11(M, SEP, a, ...) M a SEP() PP_FE_10(M, SEP, __VA_ARGS__)
#define PP_FE_12(M, SEP, a, ...) M a SEP() PP_FE_11(M, SEP, __VA_ARGS__)
