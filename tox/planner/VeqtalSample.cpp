/*
 * Holds a sample's comment values, each position's numeric flag and the map from position to N of
 * "commentN". The constructor fills all three in one pass, so they share positions.
 */
#include "tox/planner/VeqtalSample.h"

#include <cstdio>

#include "DBCommon/Logger.h"
#include "services/ZynLanguageFormatter.h"

CVeqtalSample::CVeqtalSample(const std::vector<VeqtalCommentField>& usedFields) {
    int position = 0;
    for (const VeqtalCommentField& field : usedFields) {
        m_comments.emplace_back(field.title, Variant());
        m_numericComments.push_back(field.numeric);
        m_commentIndexMap[position++] = field.index;
    }
    m_name = ZynLanguageFormatter::getInstance()->getString(33386);
}

// Only the values are replaced; the numeric flags and index map stay, so the new list must keep
// the constructor's field order.
void CVeqtalSample::setComments(const CommentList& comments, unsigned index) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, ZynLanguageFormatter::getInstance()->getString(33387).c_str(), index + 1);
    m_name = buffer;
    m_comments = comments;
}

bool CVeqtalSample::isNumericComment(unsigned position) const {
    if (position < m_numericComments.size()) return m_numericComments[position];
    ZYN_LOG(LoggerInterface::WARN, "CVeqtalSample::isNumericComment",
            "Angeforderter Kommentarindex ausserhalb des Gültigkeitsbereichs.");
    return false;
}
