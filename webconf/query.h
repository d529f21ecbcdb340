// The request's parameters. They come from the query string, not from the form:
// "info_select_idx=3;Resolution=5" is split at every ';' into parameters and each
// parameter at '=' into a name and a value, which ends at the next '=' if any.
// Values are used as they stand, without percent-decoding.
#pragma once

// Every name and value is kept in a field of this size, so at most 63 characters.
constexpr int PARA_FIELD_SIZE = 64;
// A query string with more parameters than this is not one of the page's requests.
constexpr int PARA_MAX = 16;

struct stQueryPara_t {
    char name[PARA_FIELD_SIZE];
    char value[PARA_FIELD_SIZE];
};

struct stQuery_t {
    int count;
    stQueryPara_t para[PARA_MAX];
};

// Splits text; -1 (query left empty) for a null text, more than PARA_MAX
// parameters, or a name or value too long for its field.
int SplitQuery(const char *text, stQuery_t *query);

// The action's own parameters: for each position i of names, parameter i + 1 of the
// query must carry that name; its value goes to values[i]. Returns 0, or -1 at the
// first missing or misnamed parameter.
int para_str_des(const stQuery_t *query, const char *const *names, int count,
                 char (*values)[PARA_FIELD_SIZE]);
