// Tab completion of command lines: command words from the command table,
// file names in the argument positions that name a file.
#include "shell/line_completion.h"
#include "shell/command_match.h"
#include "shell/command_shell.h"
#include "shell/transfer_commands.h"

#include <algorithm>
#include <cstddef>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// The arguments that name a file: Program's third, Read's second.
constexpr int program_file_argument = 3;
constexpr int read_file_argument = 2;

bool is_separator(char c) { return c == ' ' || c == '\t'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

bool begins_ignoring_case(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (to_lower(text[i]) != to_lower(prefix[i]))
            return false;
    }
    return true;
}

// The rest of a command name in the case the user began the word in: all
// small letters typed give small letters, two or more capitals and no
// small letter give capitals, anything else the table's spelling ("Li"
// gives "List", "li" gives "list", "LI" gives "LIST").
std::string rest_in_typed_case(const std::string& typed, const std::string& name)
{
    const bool any_lower = std::any_of(typed.begin(), typed.end(), is_lower);
    const long upper_count = std::count_if(typed.begin(), typed.end(), is_upper);
    std::string rest = name.substr(typed.size());
    if (any_lower && upper_count == 0)
        std::transform(rest.begin(), rest.end(), rest.begin(), to_lower);
    else if (!any_lower && upper_count >= 2)
        std::transform(rest.begin(), rest.end(), rest.begin(), to_upper);
    return rest;
}

std::string common_prefix(const std::vector<std::string>& texts)
{
    if (texts.empty())
        return std::string();
    std::string prefix = texts.front();
    for (const std::string& text : texts) {
        std::size_t same = 0;
        while (same < prefix.size() && same < text.size() && prefix[same] == text[same])
            ++same;
        prefix.resize(same);
    }
    return prefix;
}

// One candidate completes the word and a blank follows (a folder gets its
// "/" instead, so that the name can go on); several give what they share,
// or the list when they share nothing more.
completion from_candidates(const std::vector<std::string>& rests, const std::vector<std::string>& shown,
                           const std::vector<bool>& open_ended)
{
    completion result;
    if (rests.size() == 1) {
        result.insert = rests.front() + (open_ended.front() ? "" : " ");
        return result;
    }
    result.insert = common_prefix(rests);
    if (result.insert.empty())
        result.choices = shown;
    return result;
}

completion complete_command(const std::string& word)
{
    std::vector<std::string> rests;
    std::vector<std::string> shown;
    for (const command_entry& entry : command_table) {
        for (const char* text : {entry.name, entry.alias}) {
            const std::string name = text;
            if (name.empty() || !begins_ignoring_case(name, word))
                continue;
            rests.push_back(rest_in_typed_case(word, name));
            shown.push_back(name);
        }
    }
    return from_candidates(rests, shown, std::vector<bool>(rests.size(), false));
}

completion complete_file(const std::string& word)
{
    const std::size_t slash = word.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
    const std::string begun = word.substr(folder.size());

    struct found_file {
        std::string name;
        bool is_folder;
    };
    std::vector<found_file> found;
    DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr)
        return completion{};
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || name.compare(0, begun.size(), begun) != 0)
            continue;
        // Hidden files only when the user began with a dot; a name with a
        // blank or tab could never stand in a command line as one word.
        if ((name[0] == '.' && begun.empty()) || std::any_of(name.begin(), name.end(), is_separator))
            continue;
        struct stat status {};
        const bool is_folder = stat((folder + name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        found.push_back({name, is_folder});
    }
    closedir(listing);
    std::sort(found.begin(), found.end(),
              [](const found_file& a, const found_file& b) { return a.name < b.name; });

    std::vector<std::string> rests;
    std::vector<std::string> shown;
    std::vector<bool> open_ended;
    for (const found_file& file : found) {
        rests.push_back(file.name.substr(begun.size()) + (file.is_folder ? "/" : ""));
        shown.push_back(file.name + (file.is_folder ? "/" : ""));
        open_ended.push_back(file.is_folder);
    }
    return from_candidates(rests, shown, open_ended);
}

}  // namespace

completion complete_word(const std::string& before_cursor)
{
    // The words of the command the cursor stands in, and the word it ends.
    std::vector<std::string> words;
    std::string current;
    for (char c : before_cursor) {
        if (!is_separator(c)) {
            current.push_back(c);
            continue;
        }
        if (current == ";")
            words.clear();
        else if (!current.empty())
            words.push_back(current);
        current.clear();
    }
    if (words.empty())
        return current == ";" ? completion{} : complete_command(current);

    // The command word is matched as the line will be when it runs.
    const int entry = match_command(words.front().c_str());
    if (entry < 0)
        return completion{};
    const auto handler = command_table[static_cast<std::size_t>(entry)].handler;
    const int argument = static_cast<int>(words.size());
    if ((handler == cmd_program && argument == program_file_argument) ||
        (handler == cmd_read && argument == read_file_argument))
        return complete_file(current);
    return completion{};
}
