#include "platform/ui/DisplayFormat.h"

#include <QCollator>
#include <QDate>
#include <QLocale>
#include <QStringList>
#include <cmath>
#include <type_traits>

namespace ymo::ui {

namespace {

QString germanDouble(double d) {
    // Up to six places, no exponent, trailing zeros removed, decimal comma.
    QString s = QString::number(d, 'f', 6);
    if (s.contains('.')) {
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.'))
            s.chop(1);
    }
    s.replace('.', ',');
    return s;
}

const QCollator& germanCollator() {
    static const QCollator c = [] {
        QCollator col(QLocale(QLocale::German, QLocale::Germany));
        col.setCaseSensitivity(Qt::CaseInsensitive);
        col.setNumericMode(false);
        return col;
    }();
    return c;
}

// Rank of the kinds of value so that mixed columns still sort in a stable way.
int kindRank(const db::Value& v) {
    if (v.isNull())
        return 0;
    if (v.isInt() || v.isDecimal() || v.isDouble() || v.isBool())
        return 1;
    if (v.isDate() || v.isTimestamp())
        return 2;
    if (v.isTime())
        return 3;
    return 4;
}

db::Timestamp asStamp(const db::Value& v) {
    if (v.isDate())
        return db::Timestamp{v.asDate(), {}};
    return v.asTimestamp();
}

}  // namespace

QString displayText(const db::Value& value) {
    return std::visit(
        [](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return QString::number(v);
            else if constexpr (std::is_same_v<T, db::Decimal>)
                return QString::fromStdString(v.toGerman(true));
            else if constexpr (std::is_same_v<T, double>)
                return germanDouble(v);
            else if constexpr (std::is_same_v<T, bool>)
                return v ? QStringLiteral("Ja") : QStringLiteral("Nein");
            else if constexpr (std::is_same_v<T, db::Date>)
                return QString::fromStdString(v.toGerman());
            else if constexpr (std::is_same_v<T, db::Time>) {
                return QString::asprintf("%02d:%02d:%02d", v.hour, v.minute, v.second);
            } else if constexpr (std::is_same_v<T, db::Timestamp>) {
                // Midnight stamps are dates to the user.
                if (v.time == db::Time{})
                    return QString::fromStdString(v.date.toGerman());
                return QString::fromStdString(v.toGerman());
            } else if constexpr (std::is_same_v<T, std::string>)
                return QString::fromStdString(v);
            else
                return QStringLiteral("(Binärdaten)");
        },
        value.storage());
}

int compareValues(const db::Value& a, const db::Value& b) {
    const int ra = kindRank(a), rb = kindRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
        case 0:
            return 0;
        case 1: {
            if (a.isDouble() || b.isDouble()) {
                auto num = [](const db::Value& v) {
                    return v.isBool() ? (v.asBool() ? 1.0 : 0.0) : v.asDouble();
                };
                double x = num(a), y = num(b);
                return x < y ? -1 : (x > y ? 1 : 0);
            }
            auto x = a.isBool() ? db::Decimal(a.asBool() ? 1 : 0, 0) : a.asDecimal();
            auto y = b.isBool() ? db::Decimal(b.asBool() ? 1 : 0, 0) : b.asDecimal();
            auto c = x <=> y;
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case 2: {
            auto c = asStamp(a) <=> asStamp(b);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        case 3: {
            auto c = a.asTime() <=> b.asTime();
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        default: {
            int c = germanCollator().compare(displayText(a), displayText(b));
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
    }
}

bool parseGermanDate(const QString& text, db::Date& out) {
    const QStringList parts = text.trimmed().split('.');
    if (parts.size() != 3)
        return false;
    bool okD = false, okM = false, okY = false;
    const int d = parts[0].toInt(&okD);
    const int m = parts[1].toInt(&okM);
    int y = parts[2].toInt(&okY);
    if (!okD || !okM || !okY || parts[0].size() > 2 || parts[1].size() > 2)
        return false;
    if (parts[2].size() == 2)
        y += y < 50 ? 2000 : 1900;
    else if (parts[2].size() != 4)
        return false;
    db::Date date{y, m, d};
    if (!date.isValid())
        return false;
    out = date;
    return true;
}

}  // namespace ymo::ui
