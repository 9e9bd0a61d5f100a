/* A stand-in for sh.exe in the Windows tests: git on Windows runs filter, textconv and merge
 * driver commands as `sh -c "COMMAND" NAME ARG...`, and without an sh.exe on the PATH it cannot
 * run them. This runs one simple command: COMMAND is split into words as the shell splits them
 * (single quotes, double quotes, backslashes), "$@" and $@ become ARG..., $N becomes NAME or an
 * ARG, and the program is started with those words and waited for; its exit code is this one's.
 * Pipes, redirections and variables other than the positional ones are not understood. */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static wchar_t** words;
static size_t count, capacity;

static void push(wchar_t* word) {
  if (count == capacity) {
    capacity = capacity ? capacity * 2 : 16;
    words = realloc(words, capacity * sizeof *words);
    if (!words) exit(127);
  }
  words[count++] = word;
}

static wchar_t* word;
static size_t length, room;

static void add(const wchar_t* text, size_t n) {
  if (length + n + 1 > room) {
    room = (length + n + 1) * 2;
    word = realloc(word, room * sizeof *word);
    if (!word) exit(127);
  }
  wmemcpy(word + length, text, n);
  length += n;
  word[length] = 0;
}

/* Splits `line`; `args` (count `n`) are $0, $1, ... */
static void split(const wchar_t* line, wchar_t** args, int n) {
  int started = 0;
  add(L"", 0);
  for (const wchar_t* p = line;; ++p) {
    const int all_quoted = wcsncmp(p, L"\"$@\"", 4) == 0;
    if (all_quoted || wcsncmp(p, L"$@", 2) == 0) {
      for (int i = 1; i < n; ++i) push(_wcsdup(args[i]));
      p += all_quoted ? 3 : 1;
      continue;
    }
    if (*p == 0 || *p == L' ' || *p == L'\t' || *p == L'\n') {
      if (started) push(_wcsdup(word));
      length = started = 0;
      if (*p == 0) return;
      continue;
    }
    started = 1;
    if (*p == L'\'') {
      while (*++p && *p != L'\'') add(p, 1);
      if (!*p) --p;
    } else if (*p == L'"') {
      while (*++p && *p != L'"') {
        if (*p == L'\\' && p[1] && wcschr(L"\\\"$`", p[1])) ++p;
        add(p, 1);
      }
      if (!*p) --p;
    } else if (*p == L'\\' && p[1]) {
      add(++p, 1);
    } else if (*p == L'$' && p[1] >= L'0' && p[1] <= L'9') {
      const int i = *++p - L'0';
      if (i < n) add(args[i], wcslen(args[i]));
    } else {
      add(p, 1);
    }
  }
}

/* Appends `arg` to `line` quoted as the C runtime's command line parser reads it back. */
static void quote(wchar_t* line, const wchar_t* arg) {
  size_t at = wcslen(line);
  line[at++] = L'"';
  for (const wchar_t* p = arg;; ++p) {
    size_t slashes = 0;
    while (*p == L'\\') ++p, ++slashes;
    if (*p == 0) slashes *= 2;
    else if (*p == L'"') slashes = slashes * 2 + 1;
    while (slashes--) line[at++] = L'\\';
    if (*p == 0) break;
    line[at++] = *p;
  }
  line[at++] = L'"';
  line[at++] = L' ';
  line[at] = 0;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 3 || wcscmp(argv[1], L"-c") != 0) {
    fwprintf(stderr, L"sh: only `sh -c COMMAND [NAME ARG...]` is understood\n");
    return 2;
  }
  split(argv[2], argv + 3, argc - 3);
  if (count == 0) return 0;
  size_t size = 1;
  for (size_t i = 0; i < count; ++i) size += 2 * wcslen(words[i]) + 3;
  wchar_t* line = calloc(size, sizeof *line);
  for (size_t i = 0; i < count; ++i) quote(line, words[i]);

  STARTUPINFOW start;
  ZeroMemory(&start, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child;
  if (!CreateProcessW(NULL, line, NULL, NULL, TRUE, 0, NULL, NULL, &start, &child)) {
    fwprintf(stderr, L"sh: %ls: cannot run (error %lu)\n", words[0], GetLastError());
    return 127;
  }
  DWORD code = 1;
  WaitForSingleObject(child.hProcess, INFINITE);
  GetExitCodeProcess(child.hProcess, &code);
  return (int)code;
}
