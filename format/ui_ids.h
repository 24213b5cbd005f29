/* Numbers shared by the runtime's resources (runtime.rc includes this file),
   its code, the builder's page defaults and the test driver: resource ids,
   control ids and the private window messages that scripts and plug-ins may
   send. Plain #defines only, so that the resource compiler reads it too. */
#ifndef SATCHEL_FORMAT_UI_IDS_H
#define SATCHEL_FORMAT_UI_IDS_H

/* Dialog templates; a language's dialogIdOffset is added to each. */
#define IDD_LICENSE 102
#define IDD_DIRECTORY 103
#define IDD_COMPONENTS 104
#define IDD_MAIN 105
#define IDD_INSTFILES 106
#define IDD_UNINSTALL_CONFIRM 107 /* ours: the builder's default for that page kind */
#define IDD_LICENSE_CHECK 108     /* ours: license with an accept check box */
#define IDD_LICENSE_RADIO 109     /* ours: license with accept and decline buttons */
#define IDD_PROGRESS 111

#define IDI_INSTALLER 103     /* icon group */
#define IDB_TREE_STATES 110   /* bitmap of the component tree's state images */

/* Main dialog buttons (also the ids the platform gives OK and Cancel). */
#define IDC_NEXT 1
#define IDC_CANCEL 2
#define IDC_BACK 3

/* SetItemText addresses control IDC_ITEM_BASE + offset of a window. */
#define IDC_ITEM_BASE 1000
#define IDC_UNINSTALL_DIR 1000   /* uninstall-confirm page: the directory */
#define IDC_LICENSE_TEXT 1000    /* license page: the rich edit */
#define IDC_BROWSE 1001          /* directory page */
#define IDC_PROGRESS_BAR 1004    /* install-files page */
#define IDC_PAGE_TEXT 1006       /* every page: the page text; install-files: the status */
#define IDC_DIR_HIDDEN_CHECK 1008 /* directory page: hidden, never addressed */
#define IDC_DETAIL_LIST 1016     /* install-files page */
#define IDC_SETUP_TYPES 1017     /* components page: combo box */
#define IDC_PAGE_ANCHOR 1018     /* main dialog: pages are placed at its top-left corner */
#define IDC_DIR_EDIT 1019        /* directory page: the directory */
#define IDC_DIR_GROUP 1020       /* directory page: frame around edit and Browse */
#define IDC_TYPES_TEXT 1021      /* components page: text beside the combo box */
#define IDC_TREE_TEXT 1022       /* components page: text beside the tree */
#define IDC_SPACE_REQUIRED 1023  /* directory and components pages */
#define IDC_SPACE_AVAILABLE 1024 /* directory page */
#define IDC_SHOW_DETAILS 1027    /* install-files page */
#define IDC_BRANDING 1028        /* main dialog: language string 0 */
#define IDC_UNINSTALL_TEXT 1029  /* uninstall-confirm page: params[0] */
#define IDC_PROGRESS_TEXT 1030   /* progress dialog: the percentage */
#define IDC_TREE 1032            /* components page */
#define IDC_ACCEPT 1034          /* license page variants: accept */
#define IDC_DECLINE 1035         /* license page variants: decline */
#define IDC_LICENSE_TOP 1040     /* license page: text above the license */
#define IDC_DESCRIPTION_FRAME 1042 /* components page */
#define IDC_DESCRIPTION 1043     /* components page: scripts set it on hover */

/* Main dialog controls the runtime never addresses; scripts may. */
#define IDC_HEADER 1034
#define IDC_BUTTON_LINE 1035
#define IDC_HEADER_LINE 1036
#define IDC_HEADER_TITLE 1037
#define IDC_HEADER_SUBTITLE 1038
#define IDC_FRAME 1044
#define IDC_BUTTON_LINE_ALT 1045
#define IDC_HEADER_BITMAP 1046
#define IDC_BRANDING_SHADOW 1256

/* Private window messages (WM_USER + n); their numbers are part of the
   interface with scripts and plug-ins. */
#define MSG_INSTALL_DONE 0x404    /* section runner -> install-files page */
#define MSG_PAGE_SHOWN 0x405      /* driver -> new page window */
#define MSG_GO_PAGE 0x408         /* -> main dialog; wParam 1 next, -1 back, 120 quit */
#define MSG_PAGE_LEAVE 0x40B      /* driver -> page being left */
#define MSG_SET_PAGE_WINDOW 0x40D /* -> main dialog; wParam the page window to adopt */
#define MSG_PAGE_REFRESH 0x40F    /* -> page; lParam 1 when a leave callback refused */
#define MSG_TREE_TOGGLE 0x413     /* component tree -> page: the space bar */
#define MSG_TREE_HOVER 0x419      /* -> component tree; lParam the section index */
#define MSG_SETUP_TYPE_VIEW 0x420 /* components page -> itself; lParam the setup type */

#define PAGE_STEP_QUIT 120 /* MSG_GO_PAGE step that ends the wizard */

/* Between the runtime's own threads only (WM_APP + n). */
#define MSG_LOG_LINE 0x8001 /* worker -> install-files page: show the queued lines now */

#endif
