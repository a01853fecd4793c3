/* Resource numbers shared by the resource script and the code, so plain
   defines only: the resource compiler reads this file too. */
#ifndef QX_APP_RESOURCE_IDS_H
#define QX_APP_RESOURCE_IDS_H

#define QX_MAIN_ICON 1

#endif
