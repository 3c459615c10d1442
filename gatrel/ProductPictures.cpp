#include "gatrel/ProductPictures.h"

#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

struct ProductLook
{
    const char *name;
    const char *subject;
    QColor dark;
    QColor light;
};

ProductLook lookOf(Product product)
{
    switch (product) {
    case Product::Management:
        return {"Valtri Zimber", "Gestão Empresarial", QColor(0x0b, 0x4f, 0x52), QColor(0x2a, 0x9d, 0x8f)};
    case Product::Payroll:
        return {"Valtri Pagon", "Folha de Pagamento", QColor(0x4a, 0x23, 0x66), QColor(0x9b, 0x5d, 0xc4)};
    case Product::Fiscal:
        return {"Valtri Pelmora", "Escrita Fiscal", QColor(0x12, 0x2f, 0x5c), QColor(0x3a, 0x78, 0xc2)};
    case Product::Accounting:
        return {"Valtri Kolvar", "Contabilidade", QColor(0x1b, 0x4d, 0x20), QColor(0x4c, 0xa1, 0x52)};
    case Product::Automation:
        return {"Quimba", "Automação Comercial", QColor(0x7a, 0x2e, 0x00), QColor(0xe0, 0x7b, 0x1f)};
    }
    return {"", "", Qt::darkGray, Qt::gray};
}

// A stack of three books, the mark every picture carries in the product's colour.
void paintMark(QPainter &p, const QRectF &box, const QColor &colour)
{
    const qreal h = box.height() / 4.2;
    for (int i = 0; i < 3; ++i) {
        const QRectF book(box.left() + i * box.width() * 0.06, box.bottom() - (i + 1) * h * 1.15,
                          box.width() * (0.88 - i * 0.1), h);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 235 - i * 25));
        p.drawRoundedRect(book, 4, 4);
        p.setBrush(colour);
        p.drawRect(QRectF(book.left() + 6, book.top() + h * 0.3, book.width() * 0.5, h * 0.14));
    }
}

} // namespace

QPixmap PaintProductPicture(Product product, const QSize &size)
{
    const ProductLook look = lookOf(product);
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));

    QLinearGradient ground(r.topLeft(), r.bottomRight());
    ground.setColorAt(0, look.dark);
    ground.setColorAt(1, look.light);
    p.fillRect(r, ground);

    // A light sweep across the lower part.
    QPainterPath sweep;
    sweep.moveTo(0, r.height() * 0.72);
    sweep.cubicTo(r.width() * 0.35, r.height() * 0.58, r.width() * 0.65, r.height() * 0.9, r.width(), r.height() * 0.7);
    sweep.lineTo(r.width(), r.height());
    sweep.lineTo(0, r.height());
    sweep.closeSubpath();
    p.fillPath(sweep, QColor(255, 255, 255, 40));

    const qreal margin = r.width() * 0.07;
    paintMark(p, QRectF(margin, r.height() * 0.2, r.height() * 0.42, r.height() * 0.42), look.dark);

    const qreal textLeft = margin + r.height() * 0.5;
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    title.setPixelSize(int(r.height() * 0.14));
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(textLeft, r.height() * 0.2, r.width() - textLeft - margin, r.height() * 0.2),
               Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(look.name));

    QFont subject(QStringLiteral("DejaVu Sans"));
    subject.setPixelSize(int(r.height() * 0.075));
    p.setFont(subject);
    p.setPen(QColor(255, 255, 255, 220));
    p.drawText(QRectF(textLeft, r.height() * 0.42, r.width() - textLeft - margin, r.height() * 0.12),
               Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(look.subject));
    return pixmap;
}

QPixmap PaintUserPicture()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1f, 0x3b, 0x60), 1.2));
    p.setBrush(QColor(0x5b, 0x8d, 0xc9));
    p.drawEllipse(QRectF(10, 3, 12, 12));
    QPainterPath body;
    body.moveTo(4, 30);
    body.cubicTo(4, 19, 10, 17, 16, 17);
    body.cubicTo(22, 17, 28, 19, 28, 30);
    body.closeSubpath();
    p.drawPath(body);
    return pixmap;
}

QLabel *PlaceProductPicture(QLabel *label, Product product, const char *name)
{
    QWidget *window = label->parentWidget();
    label->setObjectName(QString::fromLatin1(name));
    label->setPixmap(PaintProductPicture(product, window->size()));
    label->setScaledContents(true);
    label->setGeometry(window->rect());
    label->hide();
    return label;
}
