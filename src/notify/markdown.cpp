/*
 * Turns Markdown into plain text by parsing it with cmark into a node tree and walking that tree
 * with a cmark iterator. on_enter writes the text of leaf nodes and a bullet for each list item,
 * and on_exit closes blocks with line breaks. at_most_one_blank_line then squeezes runs of
 * newlines. plain_text holds the tree and the iterator in unique_ptrs with cmark's own free
 * functions, so both are released on every return path.
 */
#include "notify/markdown.hpp"

#include <cmark.h>

#include <memory>

#include "platform/text/text.hpp"

namespace corvane::notify {
namespace {

struct NodeFree {
    void operator()(cmark_node* n) const { cmark_node_free(n); }
};
struct IterFree {
    void operator()(cmark_iter* i) const { cmark_iter_free(i); }
};

// A paragraph directly inside an item of a tight list is not a block of its own: its
// text sits on the item's line.
bool in_tight_item(cmark_node* paragraph) {
    cmark_node* item = cmark_node_parent(paragraph);
    // Only a paragraph whose parent is a list item can count; a paragraph in a quote or at
    // document level keeps its trailing blank line.
    if (item == nullptr || cmark_node_get_type(item) != CMARK_NODE_ITEM) return false;
    cmark_node* list = cmark_node_parent(item);
    return list != nullptr && cmark_node_get_list_tight(list) != 0;
}

void append_literal(std::string& out, cmark_node* node) {
    if (const char* literal = cmark_node_get_literal(node)) out += literal;
}

void on_enter(std::string& out, cmark_node* node) {
    switch (cmark_node_get_type(node)) {
        case CMARK_NODE_ITEM:
            // Each item starts on a fresh line; after "one" the text becomes "one\n" before the
            // bullet is added.
            if (!out.empty() && out.back() != '\n') out += '\n';
            out += "\u2022 ";
            break;
        case CMARK_NODE_TEXT:
        case CMARK_NODE_CODE:
            append_literal(out, node);
            break;
        case CMARK_NODE_CODE_BLOCK:
            append_literal(out, node);
            out += "\n\n";
            break;
        case CMARK_NODE_SOFTBREAK:
        case CMARK_NODE_LINEBREAK:
            out += '\n';
            break;
        case CMARK_NODE_THEMATIC_BREAK:
            out += "\n\n";
            break;
        default:
            break;
    }
}

void on_exit(std::string& out, cmark_node* node) {
    switch (cmark_node_get_type(node)) {
        case CMARK_NODE_PARAGRAPH:
            if (!in_tight_item(node)) out += "\n\n";
            break;
        case CMARK_NODE_HEADING:
        case CMARK_NODE_BLOCK_QUOTE:
        case CMARK_NODE_LIST:
            out += "\n\n";
            break;
        case CMARK_NODE_ITEM:
            out += '\n';
            break;
        default:
            break;
    }
}

std::string at_most_one_blank_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // A newline is dropped when the output already ends in two, so "a\n\n\n\nb" becomes
        // "a\n\nb".
        if (c == '\n' && out.size() >= 2 && out[out.size() - 1] == '\n' && out[out.size() - 2] == '\n') {
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::string plain_text(std::string_view markdown) {
    markdown = text::first_bytes(markdown, max_markdown_bytes);
    std::unique_ptr<cmark_node, NodeFree> doc(
        cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT));
    // With no tree from cmark, the cut text is shown trimmed and unconverted.
    if (!doc) return std::string(text::trim(markdown));
    std::unique_ptr<cmark_iter, IterFree> it(cmark_iter_new(doc.get()));
    std::string out;
    // ENTER and EXIT events come in document order, so a block's closing newlines follow all of
    // its children's text.
    for (cmark_event_type ev; (ev = cmark_iter_next(it.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(it.get());
        if (ev == CMARK_EVENT_ENTER) on_enter(out, node);
        else if (ev == CMARK_EVENT_EXIT) on_exit(out, node);
    }
    // Trimming first removes the trailing blank line that the last block always adds.
    return at_most_one_blank_line(text::trim(out));
}

}  // namespace corvane::notify
