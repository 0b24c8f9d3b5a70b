#include "file_filter.h"

#include <QRegularExpression>

namespace prompt {

QStringList QtNameFilters(const QString& frameworkFilter) {
    QStringList out;
    const QStringList parts = frameworkFilter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (!pattern.isEmpty())
                patterns.push_back(pattern == u"*.*" ? QStringLiteral("*") : pattern);
        }
        if (patterns.isEmpty()) break;  // an empty pattern ends the list, as "||" does
        // Qt reads the patterns from the parentheses at the end; a description that shows its
        // own would otherwise be read instead of the real list.
        static const QRegularExpression trailingList(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
        description.remove(trailingList);
        out.push_back(description + QStringLiteral(" (") + patterns.join(u' ') + u')');
    }
    return out;
}

}  // namespace prompt
