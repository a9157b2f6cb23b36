/*
 * Builds a framed image of a dialog by grabbing its client area, painting a caption strip with
 * icon, title and close cross on a larger dark canvas, and placing the client area beneath the
 * strip.
 */
#include "DialogPicture.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

QImage DialogPicture(QWidget& dialog) {
    const QPixmap client = dialog.grab();
    const int border = 1;
    const int captionHeight = 24;
    // captionHeight already contains the top border, so only the bottom one is added: a client of
    // 479 by 393 gives 481 by 418. The strip covers rows 1 to 23 and the client starts at row 24.
    QImage picture(client.width() + 2 * border, client.height() + captionHeight + border,
                   QImage::Format_RGB32);
    picture.fill(QColor(0x40, 0x40, 0x40));

    QPainter painter(&picture);
    const QRect caption(border, border, client.width(), captionHeight - border);
    painter.fillRect(caption, QColor(0xDD, 0xE4, 0xEE));
    QFont captionFont = dialog.font();
    captionFont.setBold(true);
    painter.setFont(captionFont);
    painter.setPen(Qt::black);
    const int iconSize = 16;
    const QRect iconPlace(caption.left() + 4, caption.top() + (caption.height() - iconSize) / 2,
                          iconSize, iconSize);
    dialog.windowIcon().paint(&painter, iconPlace);
    // The 30 pixels held back on the right keep a long title off the close box.
    painter.drawText(caption.adjusted(iconPlace.right() + 6, 0, -30, 0),
                     Qt::AlignVCenter | Qt::AlignLeft, dialog.windowTitle());
    // The close box: a cross at the right end of the caption.
    const QPoint centre(caption.right() - 12, caption.center().y());
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(centre + QPoint(-4, -4), centre + QPoint(4, 4));
    painter.drawLine(centre + QPoint(-4, 4), centre + QPoint(4, -4));
    painter.drawPixmap(border, captionHeight, client);
    return picture;
}
