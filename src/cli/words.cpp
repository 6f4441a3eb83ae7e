/*
 * Classifies the words of a command line one at a time for parseFlags. WordReader keeps the index
 * of the next unread word, the unread letters of a shorthand group with the whole group, and
 * whether "--" was seen. next serves pending letters first, so "-vq" yields one word per letter
 * before the reader moves on.
 */
#include "cli/words.hpp"

namespace ew::cli {

bool WordReader::next(Word& word) {
    word = Word{};
    if (!letters_.empty()) return readLetter(word);
    if (at_ == words_.size()) return false;
    std::string_view s = words_[at_++];
    word.text = s;
    // Words after "--", a lone "-" and words without a leading dash pass through unclassified,
    // carrying the afterDash mark.
    if (afterDash_ || s.size() < 2 || s[0] != '-') {
        word.afterDash = afterDash_;
        return true;
    }
    if (s == "--") {
        afterDash_ = true;
        return next(word);
    }
    if (s[1] != '-') {
        group_ = s;
        letters_ = s.substr(1);
        return readLetter(word);
    }
    std::string_view name = s.substr(2);
    // "---x" and "--=x" are refused as bad syntax.
    if (name[0] == '-' || name[0] == '=') {
        word.kind = Word::Kind::BadSyntax;
        return true;
    }
    auto eq = name.find('=');
    word.name = name.substr(0, eq);
    word.flag = command_->flag(word.name);
    if (word.flag == nullptr) {
        word.kind = Word::Kind::UnknownLong;
    } else if (eq != std::string_view::npos) {
        word.kind = Word::Kind::Flag;
        word.value = name.substr(eq + 1);
    } else if (word.flag->isSwitch()) {
        word.kind = Word::Kind::Flag;
        word.value = "true";
    } else if (at_ < words_.size()) {
        word.kind = Word::Kind::Flag;
        // The next word becomes the value even when it starts with a dash, so "--out -v" sets out
        // to "-v".
        word.value = words_[at_++];
    } else {
        word.kind = Word::Kind::MissingValue;
    }
    return true;
}

bool WordReader::readLetter(Word& word) {
    std::string_view letters = letters_;
    word.text = group_;
    word.letters = letters;
    word.flag = command_->shorthandFlag(letters[0]);
    word.kind = Word::Kind::Flag;
    // Cleared by default, so an unknown letter drops the rest of its group; only a switch hands
    // the remaining letters back.
    letters_ = {};
    if (word.flag == nullptr) {
        word.kind = Word::Kind::UnknownShort;
    } else if (letters.size() > 2 && letters[1] == '=') {
        word.value = letters.substr(2);
    } else if (word.flag->isSwitch()) {
        word.value = "true";
        letters_ = letters.substr(1);
    } else if (letters.size() > 1) {
        word.value = letters.substr(1);
    } else if (at_ < words_.size()) {
        word.value = words_[at_++];
    } else {
        word.kind = Word::Kind::MissingValue;
    }
    return true;
}

}  // namespace ew::cli
