from ostrel.core import OstrelController


class Controller(OstrelController):
    label = 'My Folder'
    children = ['MyEntityType']
    show_children_as = 'Table'
