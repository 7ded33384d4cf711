#ifndef VANTREL_EXAMPLES_HOST_JSON_TEXT_H
#define VANTREL_EXAMPLES_HOST_JSON_TEXT_H

/* JSON text of the sample hosts, which read the libraries' documents with
 * plain C string functions: one string member decoded to UTF-8, and the
 * viewer's wide documents narrowed to UTF-8 first. */

#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* Writes one code point as UTF-8 at out[n]; the caller keeps 5 bytes free.
 * Returns the length after it. */
static inline size_t hostPutUtf8(unsigned long code, char* out, size_t n)
{
    if (code < 0x80) {
        out[n++] = (char)code;
    } else if (code < 0x800) {
        out[n++] = (char)(0xC0 | (code >> 6));
        out[n++] = (char)(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out[n++] = (char)(0xE0 | (code >> 12));
        out[n++] = (char)(0x80 | ((code >> 6) & 0x3F));
        out[n++] = (char)(0x80 | (code & 0x3F));
    } else {
        out[n++] = (char)(0xF0 | ((code >> 18) & 0x07));
        out[n++] = (char)(0x80 | ((code >> 12) & 0x3F));
        out[n++] = (char)(0x80 | ((code >> 6) & 0x3F));
        out[n++] = (char)(0x80 | (code & 0x3F));
    }
    return n;
}

/* Decodes the JSON string value of "key" (the first one in `json`) into out:
 * escapes become their characters, \uXXXX (with surrogate pairs) UTF-8. */
static inline void hostJsonString(const char* json, const char* key, char* out, size_t capacity)
{
    char pattern[64];
    snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
    size_t n = 0;
    const char* at = strstr(json, pattern);
    out[0] = '\0';
    if (!at)
        return;
    for (at += strlen(pattern); *at && *at != '"' && n + 5 < capacity; ++at) {
        if (*at != '\\') {
            out[n++] = *at;
            continue;
        }
        ++at;
        unsigned long code = 0;
        switch (*at) {
        case 'n': out[n++] = '\n'; continue;
        case 't': out[n++] = '\t'; continue;
        case 'r': out[n++] = '\r'; continue;
        case 'b': out[n++] = '\b'; continue;
        case 'f': out[n++] = '\f'; continue;
        case 'u':
            if (sscanf(at + 1, "%4lx", &code) != 1)
                return;
            at += 4;
            if (code >= 0xD800 && code < 0xDC00 && at[1] == '\\' && at[2] == 'u') {
                unsigned long low = 0;
                if (sscanf(at + 3, "%4lx", &low) == 1 && low >= 0xDC00 && low < 0xE000) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    at += 6;
                }
            }
            n = hostPutUtf8(code, out, n);
            continue;
        case '\0': out[n] = '\0'; return;
        default: out[n++] = *at; continue; /* \" \\ \/ */
        }
    }
    out[n] = '\0';
}

/* The wide text the viewer's functions hand out, as UTF-8 whatever the
 * locale (wchar_t holds code points here); cut short rather than overrun. */
static inline void hostUtf8FromWide(const wchar_t* text, char* out, size_t capacity)
{
    size_t n = 0;
    for (; *text && n + 5 < capacity; ++text) {
        n = hostPutUtf8((unsigned long)*text, out, n);
    }
    out[n] = '\0';
}

#endif
